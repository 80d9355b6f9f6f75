#include "engine/service/engine.h"

int main(int argc, char** argv) { return pm::engine_main(argc, argv); }
