// Mountwise, the device wizard.
#include "desktop/busy_runner.h"
#include "wizard/program.h"

int main() {
    // Engine exchanges (making the device can take a while) keep the wizard
    // painting with the busy cursor.
    installBusyRunner();
    return runMountwise();
}
