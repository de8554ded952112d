#pragma once
// marvane-sim shell: scenario commands one line at a time, each carried out and its transcript
// printed before the next line is read, and help from the table that parses the commands.
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

class Runner;

// Help is written to `help`; a bad line is reported on `err` and the shell goes on.
// `interactive`: standard input and output are a terminal, so a person edits the lines there,
// with history and completion; otherwise the lines are read from `in` as they are. Returns the
// exit status.
int runShell(Runner &runner, std::istream &in, std::ostream &help, std::ostream &err, bool interactive);

// The words that may complete the last of `words` (the line's words up to the cursor, the
// last one perhaps empty): a command name first, then what the command takes.
std::vector<std::string> shellCompletions(const std::vector<std::string> &words,
                                          const std::vector<std::string> &preferenceKeys);

} // namespace sim
