#pragma once
// marvane-sim shell: scenario commands one line at a time, each carried out and its transcript
// printed before the next line is read, and help from the table that parses the commands.
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

class Runner;

// Help is written to `help`; a bad line is reported on `err` and the shell goes on. `quit`,
// `exit` or the end of the input end the shell. `interactive`: standard input and output are a
// terminal, so a person edits the lines there, with history and completion, Ctrl-C cancels the
// line, and a bad line does not make the exit status 2; otherwise the lines are read from `in`
// as they are, as a script. Returns the exit status.
int runShell(Runner &runner, std::istream &in, std::ostream &help, std::ostream &err, bool interactive);

// The words that may complete the last of `words` (the line's words up to the cursor, the
// last one perhaps empty): a command name first, then what the command takes.
std::vector<std::string> shellCompletions(const std::vector<std::string> &words,
                                          const std::vector<std::string> &preferenceKeys);

} // namespace sim
