// pellomar-cli's command line: the commands, their arguments and options,
// help, --version, and the refusal of anything else.
#pragma once

#include "cli/commands.h"

namespace pm::cli {

struct Invocation {
    CommandFn run = nullptr;
    Options options;
};

// Reads the command line into `out`. -1 when the command is to run;
// otherwise the exit code, after help or the version went to standard
// output, or a usage error with the usage to standard error.
int parse_command_line(int argc, char** argv, Invocation& out);

}  // namespace pm::cli
