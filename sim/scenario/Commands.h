#pragma once
// The scenario language: one command a line, "#" (at the start of a word) begins a comment.
// Each line is checked when it is read, so that a script with a mistake runs nothing.
#include "sim/scenario/SourceError.h"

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
    std::function<void(Runner &)> check;  // if set, throws CommandError before anything is done
    std::function<void(Runner &)> action;
};

// The step of one line, or nothing for a blank or comment line; throws SourceError.
std::optional<Step> parseStep(const std::string &line, const SourceLocation &where);

} // namespace sim
