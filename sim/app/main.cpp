// marvane-sim: runs the driver on a simulated notebook and prints what happens.
#include "sim/process/CleanUp.h"
#include "sim/process/StandardDescriptors.h"
#include "sim/scenario/CommandLine.h"
#include "sim/scenario/Printable.h"

#include <unistd.h>

#include <exception>
#include <iostream>

int main(int argc, char **argv)
{
    sim::ClosedDescriptors closed = sim::reserveStandardDescriptors();
    if (closed.output) {
        std::cerr << "marvane-sim: the standard output is closed: there is nowhere to write the transcript\n";
        return 2;
    }
    sim::cleanup::endCleanlyOnSignals();
    // The streams' own buffers, so that a read error on standard input is told apart from its end.
    std::ios::sync_with_stdio(false);
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return sim::runCommandLine(args, std::cin, std::cout, std::cerr,
                                   isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
    } catch (const std::exception &error) {
        std::cerr << "marvane-sim: " << sim::printable(error.what()) << "\n";
        return 2;
    }
}
