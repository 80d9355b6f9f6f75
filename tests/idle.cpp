// A program that only lives: a stand-in for a client process whose lifetime
// the engine follows, on every system.
//   idle SECONDS
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
