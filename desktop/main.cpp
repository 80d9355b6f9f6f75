// Pellomar, the desktop client (desktop/start_up.h).
#include <string>
#include <vector>

#include "desktop/start_up.h"

int main(int argc, char** argv) {
    return runPellomar(std::vector<std::string>(argv, argv + argc));
}
