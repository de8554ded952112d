// marvane-sim: runs the driver on a simulated notebook and prints what happens.
#include "sim/scenario/CommandLine.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return sim::runCommandLine(args, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
}
