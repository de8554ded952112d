#pragma once
// marvane-sim shell: scenario commands one line at a time, each carried out and its transcript
// printed before the next line is read.
#include <iosfwd>

namespace sim {

class Runner;

// A bad line is reported on `err` and the shell goes on. `interactive`: standard input is a
// terminal, so the shell prompts. Returns the exit status.
int runShell(Runner &runner, std::istream &in, std::ostream &out, std::ostream &err, bool interactive);

} // namespace sim
