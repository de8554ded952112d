#pragma once
// The scenario language: one command a line, "#" (at the start of a word) begins a comment.
// Each line is checked when it is read, so that a script with a mistake runs nothing.
#include "sim/text/SourceError.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Runner;

struct Step {
    SourceLocation where;
    std::string text;         // the command, its words separated by single blanks
    bool needsDriver = false; // the driver is loaded first, if it never was
    bool echo = true;         // printed as a sim line before it runs
    bool settles = false;     // the notebook finishes what the command set going
    bool looksBack = false;   // an expect: it reads what the command before it printed
    std::function<void(Runner &)> check;  // if set, throws CommandError before anything is done
    std::function<void(Runner &)> action;
};

// The step of one line, or nothing for a blank or comment line; throws SourceError.
std::optional<Step> parseStep(const std::string &line, const SourceLocation &where);

// What help shows of a command, from the table that parses the commands.
struct CommandHelp {
    std::string name;
    std::string syntax;   // "press NAME ..."
    std::string summary;  // one line
    std::string details;  // further lines, each ending in a line feed; may be empty
};
std::vector<CommandHelp> commandHelp();

// The words that may stand as word i of a line of command `name` (key names, method names,
// display states, preference keys from `preferenceKeys`), for completion; none for free words.
std::vector<std::string> argumentWords(const std::string &name, size_t i, const std::vector<std::string> &preferenceKeys);

} // namespace sim
