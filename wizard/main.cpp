// Mountwise, the device wizard.
#include "wizard/program.h"

int main() {
    return runMountwise();
}
