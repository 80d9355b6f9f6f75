#include "engine/service/engine.h"

#include <cstdlib>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/ktable.h"
#include "engine/base/leakcheck.h"
#include "engine/base/module.h"
#include "engine/base/thread.h"
#include "engine/service/console.h"
#include "engine/service/wait_ui.h"
#include "platform/clock.h"
#include "platform/named_object.h"
#include "platform/unicode.h"

namespace pm {
namespace {

constexpr const char* kLoaderMutex = "PellomarLoaderMutex";

void seed_random() { std::srand(static_cast<unsigned>(plat::current_thread_id() + plat::tick_count())); }

int basic_init() {
    seed_random();
    if (thread_support_init() != 0) return error("failed to init vars");
    if (ktable_deferred_init() != 0) return error("failed to init vars");
    return 0;
}

const Module kBasic = {"Basic", basic_init, nullptr, nullptr};
const Module kWaitUi = {"wait_ui", wait_ui_init, nullptr, nullptr};

int service_main(uint32_t ui_pid) {
    if (leakcheck_init() != 0) return error("leakcheck_init()");
    // The command server and the device watch join this list as they are
    // built; until then the engine only keeps its single instance and lives
    // for its clients.
    module_register(&kBasic);
    module_register(&kWaitUi);
    if (module_init_all() != 0 || module_start_all() != 0) return error("failed to initializing modules");
    warning("this engine does not serve requests yet: the command server is not built");
    if (ui_pid != 0) wait_ui_add(ui_pid);
    wait_ui_wait();
    return 0;
}

int handoff_main(uint32_t ui_pid) {
    // The running engine learns of a new client over the messaging layer,
    // which this build does not have yet: nothing can be handed over.
    error("cannot hand ui pid %u to the running engine: messaging is not built", ui_pid);
    return 0;
}

uint32_t leading_digits(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        if (v > 0xFFFFFFFFu) return 0;  // no process has such an id
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

std::optional<uint32_t> parse_ui_pid(std::span<const std::u16string> args) {
    uint32_t pid = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != u"-ui_pid") continue;
        if (i + 1 == args.size()) {
            error("invalid command line");
            return std::nullopt;
        }
        pid = leading_digits(args[++i]);
    }
    return pid;
}

int engine_main(int argc, char** argv) {
    leakcheck_init();
    seed_random();
    // The clock needs no set-up here ("failed to init clock" cannot happen).
    if (thread_support_init() != 0) return error("failed to init vars");
    ktable_deferred_init();

    // The system hands us the arguments already split; they become UTF-16
    // like every other text of the engine.
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) args.push_back(plat::widen(argv[i]));

    if (args.size() >= 2 && args[1] == u"console") return console_main(std::span(args).subspan(1));

    auto ui_pid = parse_ui_pid(args);
    if (!ui_pid) return -1;

    bool existed = false;
    // Never closed: the object lives exactly as long as this process.
    static std::unique_ptr<plat::NamedMutex> single = plat::create_named_mutex(kLoaderMutex, false, &existed);
    if (!single) return error("Failed to CreateMutex: %s", errno_text(errno));
    if (existed) return handoff_main(*ui_pid);
    return service_main(*ui_pid);
}

}  // namespace pm
