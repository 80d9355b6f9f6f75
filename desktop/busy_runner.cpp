#include "desktop/busy_runner.h"

#include "desktop/engine_link.h"
#include "platform/ui.h"

void installBusyRunner() {
    setRequestRunner(
        [](const std::function<void()>& exchange) { plat::ui::run_while_busy(exchange); });
}
