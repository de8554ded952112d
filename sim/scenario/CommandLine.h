#pragma once
// The marvane-sim command: its subcommands, options and exit statuses.
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

// `args` without the program name. `interactive`: standard input and output are a terminal, so the shell
// prompts, with line editing, history and completion. Returns the exit status.
int runCommandLine(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err,
                   bool interactive = false);

// The scenario that runs when no script is given.
extern const char *const kDemoScenario;

} // namespace sim
