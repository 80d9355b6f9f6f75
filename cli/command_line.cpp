/*
 * Turns the arguments into a command function and its options, or into an exit code when there is
 * nothing to run. One table drives it: a row registers a CLI11 subcommand, ties its arguments to
 * fields of the Options, and supplies the usage text for help and errors. Typed drives and times
 * are rewritten during the parse, so the commands receive roots like "/E/" and seconds. The parser
 * holds references into the caller's Invocation, which therefore has to live until the parse is
 * over.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/terminal.h"
#include "client/paths.h"
#include "engine/base/version.h"
#include "platform/unicode.h"

namespace pm::cli {
namespace {

// The args text is only what the user is shown; what the parser accepts is set up by define. The
// two are written separately, so a change to one needs the same change in the other.
struct CommandForm {
    const char* name;
    const char* args;
    const char* help;
    CommandFn run;
    void (*define)(CLI::App&, Options&);
};

// ROOT becomes the engine's "/E/".
CLI::Validator root_check() {
    // CLI11 takes an empty string as success and other text as the error message. The function may
    // also rewrite its argument in place, which is how the engine's form gets into the options.
    return CLI::Validator(
        [](std::string& typed) {
            auto root = client::device_root(typed);
            if (!root) return "not a drive: " + typed + " (E:, /E/ or the drive's folder)";
            typed = plat::narrow(*root);
            return std::string();
        },
        "", "ROOT");
}

// A time becomes its seconds since 1970, range-checked.
CLI::Validator time_check() {
    return CLI::Validator(
        [](std::string& typed) {
            std::string why;
            auto t = parse_time(typed, &why);
            if (!t) return why;
            // Written back as text because CLI11 converts it to the option's integer type after
            // this step.
            typed = std::to_string(*t);
            return std::string();
        },
        "", "TIME");
}

void add_root(CLI::App& a, Options& o) {
    // It has to be transform: with check, CLI11 would drop the rewritten text and keep what was
    // typed.
    a.add_option("ROOT", o.root, "the drive: E:, /E/ or the drive's folder")
        ->required()
        ->transform(root_check());
}
void add_at(CLI::App& a, Options& o) {
    // The function runs only when the option is given, so without it o.at stays empty, which the
    // commands read as the newest version.
    a.add_option_function<int64_t>(
         "--at", [&o](const int64_t& t) { o.at = t; },
         "the version made at or before TIME (the newest without it)")
        ->type_name("TIME")
        ->transform(time_check());
}
void add_json(CLI::App& a, Options& o) {
    a.add_flag("--json", o.json, "one JSON document for scripts");
}
void add_path(CLI::App& a, Options& o, const char* what) {
    a.add_option("PATH", o.path, what)->required();
}

// CLI11 fills positional arguments in the order they were added, so the order of calls within a
// row's define is the order in which the user types them.
const CommandForm kCommands[] = {
    {"status", "[--json]", "Shows what the engine is doing and its latest notice.", cmd_status,
     [](CLI::App& a, Options& o) { add_json(a, o); }},
    {"watch", "", "Shows the engine's state as a live line until interrupted.", cmd_watch,
     [](CLI::App&, Options&) {}},
    {"devices", "[--json]", "Lists the backup devices present.", cmd_devices,
     [](CLI::App& a, Options& o) { add_json(a, o); }},
    {"create-device", "ROOT [--password]",
     "Makes the drive ROOT (E:, /E/ or its folder) a backup device.", cmd_create_device,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         a.add_flag("--password", o.password, "protect it with a password (asked for twice)");
     }},
    {"delete-device", "ROOT", "Erases the backup on ROOT (at the next pass).", cmd_delete_device,
     add_root},
    {"subscribe", "PATH", "Adds a local file or folder to the automatic backup.", cmd_subscribe,
     [](CLI::App& a, Options& o) { add_path(a, o, "a local file or folder"); }},
    {"unsubscribe", "PATH", "Stops backing up PATH.", cmd_unsubscribe,
     [](CLI::App& a, Options& o) { add_path(a, o, "a subscribed file or folder"); }},
    {"subscriptions", "[--json]", "Lists what is backed up.", cmd_subscriptions,
     [](CLI::App& a, Options& o) { add_json(a, o); }},
    {"versions", "ROOT [--day YYYY-MM-DD] [--json]",
     "Lists the versions on a device, newest first.", cmd_versions,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         // The day becomes a number of seconds, which cmd_versions takes as the start of a span of
         // 24 hours.
         a.add_option_function<int64_t>(
              "--day", [&o](const int64_t& t) { o.day = t; }, "only the versions of that day")
             ->type_name("YYYY-MM-DD")
             ->transform(time_check());
         add_json(a, o);
     }},
    {"ls", "ROOT [--at TIME] [PATH] [--json]",
     "Lists a folder of the version at TIME (the newest without it).", cmd_ls,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         // Not required, so it comes after ROOT. Left out, o.path stays empty and cmd_ls lists
         // from "/".
         a.add_option("PATH", o.path,
                      "a local folder or file as it was backed up (all drives without it)");
         add_at(a, o);
         add_json(a, o);
     }},
    {"restore", "ROOT [--at TIME] PATH TARGET [--overwrite]",
     "Restores PATH of a version to TARGET.", cmd_restore,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         // PATH has to be added before TARGET, or the source and the target of a restore would
         // change places.
         add_path(a, o, "a local file or folder as it was backed up");
         a.add_option("TARGET", o.target, "where to put it; must not exist")->required();
         add_at(a, o);
         a.add_flag("--overwrite", o.overwrite, "replace TARGET if it exists");
     }},
    {"delete-version", "ROOT TIME", "Deletes the version made at TIME.", cmd_delete_version,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         a.add_option("TIME", o.time, "when the version was made, as `versions` shows it")
             ->required()
             ->transform(time_check());
     }},
    {"unlock", "ROOT [--remember]", "Unlocks a protected device for browsing and restoring.",
     cmd_unlock,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         a.add_flag("--remember", o.remember, "keep it unlocked on this host");
     }},
    {"passwd", "ROOT", "Sets, changes or removes the password of a device.", cmd_passwd, add_root},
    {"skipped", "ROOT [--json]", "Lists what the last backup pass over ROOT left out, and why.",
     cmd_skipped,
     [](CLI::App& a, Options& o) {
         add_root(a, o);
         add_json(a, o);
     }},
    {"backup-now", "[--wait]", "Starts a backup pass now; --wait returns when it has ended.",
     cmd_backup_now,
     [](CLI::App& a, Options& o) {
         a.add_flag("--wait", o.wait, "return when the pass has ended");
     }},
};

// Compares whole names, so an abbreviation is not found. The result points into the static table
// and stays valid; it is null for an unknown name.
const CommandForm* find_command(const std::string& name) {
    for (const CommandForm& s : kCommands)
        if (name == s.name) return &s;
    return nullptr;
}

std::string usage_of(const CLI::App* app) {
    // Only a subcommand has a parent. The top-level app gets the general form below.
    const CommandForm* s = app->get_parent() ? find_command(app->get_name()) : nullptr;
    if (!s) return "COMMAND [ARGS]";
    // A command without arguments, such as watch, gives just its name, with no space after it.
    return *s->args ? std::string(s->name) + " " + s->args : s->name;
}

// Help as "usage: pellomar-cli restore ROOT [--at TIME] PATH TARGET" and what
// the command does, then its arguments; the commands listed with their usage.
class Help : public CLI::Formatter {
  public:
    // Empty because make_usage prints the description itself; otherwise it would appear twice.
    std::string make_description(const CLI::App*) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string) const override {
        return "usage: pellomar-cli " + usage_of(app) + "\n" + app->get_description() + "\n";
    }
    // Puts the full usage where CLI11 would list the bare name.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, usage_of(sub), sub->get_description(), column_width_);
        return out.str();
    }
};

// The command's name brings its own space into the last line: "pellomar-cli restore --help" for a
// command, "pellomar-cli --help" without one. The temporary strings live until fprintf returns, so
// their pointers are good for the call.
void print_usage_error(const std::string& what, const CLI::App* app) {
    std::fprintf(stderr, "%s\nusage: pellomar-cli %s\n(pellomar-cli %s--help explains it)\n",
                 what.c_str(), usage_of(app).c_str(),
                 app->get_parent() ? (app->get_name() + " ").c_str() : "");
}

}  // namespace

int parse_command_line(int argc, char** argv, Invocation& out) {
    CLI::App app("The engine's command protocol for terminals and scripts.", "pellomar-cli");
    // "/E/" is a path on every system, never an option (CLI11's Windows
    // style would take it for one).
    app.allow_windows_style_options(false);
    // A subcommand copies the formatter, the help flag and the option style from its parent when
    // it is added, so these settings must come before the loop over the commands.
    app.formatter(std::make_shared<Help>());
    // The first column holds whole usages, not just names, hence the width.
    app.get_formatter()->column_width(48);
    app.set_help_flag("-h,--help", "show this help");
    app.set_version_flag("--version",
                         "pellomar-cli " + std::to_string(version_major()) + "." +
                             std::to_string(version_minor()) + " (type " +
                             std::to_string(version_type()) + ")",
                         "show the version");
    // Exactly one command: none or two end in a ParseError.
    app.require_subcommand(1);
    app.footer(
        "TIME: YYYY-MM-DD [HH:MM[:SS]] (local time) or seconds since 1970, at most 2147483647.\n"
        "Use -- before arguments that begin with \"-\".\n"
        "Exit codes: 0 done, 1 refused or failed, 2 wrong usage, 3 no engine.");
    for (const CommandForm& s : kCommands) {
        CLI::App* sub = app.add_subcommand(s.name, s.help);
        sub->group("Commands");
        s.define(*sub, out.options);
    }

    // The same help as for "help", but as an error: it goes to standard error, so a script reading
    // the output gets nothing.
    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return kUsage;
    }
    // "help" is not in the table, so it has to be caught before the check for unknown commands.
    // Words after it are ignored.
    if (!std::strcmp(argv[1], "help")) {
        std::fputs(app.help().c_str(), stdout);
        return kOk;
    }
    // Words that begin with a dash are left to the parser, which knows --help and --version.
    if (argv[1][0] != '-' && !find_command(argv[1])) {
        print_usage_error(std::string("unknown command ") + argv[1], &app);
        return kUsage;
    }
    // CLI11 reports help and version requests by throwing, so the first three handlers are normal
    // endings. Their types derive from ParseError and must be caught before it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);  // the command's own, when one was named
        return kOk;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kOk;
    } catch (const CLI::CallForVersion& v) {
        std::printf("%s\n", v.what());
        return kOk;
    } catch (const CLI::ParseError& e) {
        // If the parser had already recognized a command, the error shows that command's usage,
        // otherwise the general one.
        auto chosen = app.get_subcommands();
        print_usage_error(e.what(), chosen.empty() ? &app : chosen.front());
        return kUsage;
    }
    // Without an argument, get_subcommands returns the commands found on the command line. Their
    // names come from the table, so the lookup cannot give null.
    for (const CLI::App* sub : app.get_subcommands()) out.run = find_command(sub->get_name())->run;
    // -1 is none of the exit codes 0 to 3, so the caller can tell a command to run from a finished
    // one.
    return out.run ? -1 : kUsage;
}

}  // namespace pm::cli
