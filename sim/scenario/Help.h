#pragma once
// The shell's help, made from the table that parses the commands.
#include <optional>
#include <string>

namespace sim {

// Every command with its syntax and one line, help itself last.
std::string helpList();
// One command in detail: its syntax, its line and what more there is to know (for press, the
// keys and what each does); nothing for a name that is no command.
std::optional<std::string> helpFor(const std::string &name);

} // namespace sim
