#include "engine/service/console.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "engine/base/error.h"
#include "engine/base/version.h"
#include "engine/service/console_check.h"
#include "platform/unicode.h"

namespace pm {
namespace {

using ConsoleFn = int (*)(std::span<const std::u16string> args);

int cmd_version(std::span<const std::u16string>) {
    std::printf("version: %u.%u (type %u)\n", version_major(), version_minor(), version_type());
    return 0;
}

struct ConsoleCommand {
    const char16_t* name;
    ConsoleFn fn;
};

// In the order the usage list shows them.
constexpr ConsoleCommand kCommands[] = {
    {u"autocheck", cmd_autocheck},
    {u"commit-log", cmd_commit_log},
    {u"version", cmd_version},
};

}  // namespace

int console_main(std::span<const std::u16string> args) {
    // The console is the terminal we were started from; unbuffered, so the
    // output interleaves with prompts as typed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setlocale(LC_ALL, "");
    // Numbers in messages stay as the engine writes them everywhere else.
    std::setlocale(LC_NUMERIC, "C");

    if (args.size() >= 2) {
        for (const ConsoleCommand& c : kCommands) {
            if (args[1] != c.name) continue;
            int result = c.fn(args.subspan(1));
            std::fputs("--- Press <ENTER> to quit ---", stdout);
            std::getchar();
            return result;
        }
    }
    std::string list = "Usage:\n";
    for (const ConsoleCommand& c : kCommands) list += "  " + plat::narrow(c.name) + "\n";
    std::fputs(list.c_str(), stderr);
    std::exit(1);
}

}  // namespace pm
