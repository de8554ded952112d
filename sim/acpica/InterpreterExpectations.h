#pragma once
// What the harness expects of an acpiexec, as a small notebook of its own and what the
// interpreter must answer on it: the listings, both kinds of notification, a loop's time-out
// under -te, a table whose load fails, a table loaded later, _OSI's answers as macOS gives them
// (see OsiTables.h) and as ACPICA does, and the forms of its disassembly
// (read through AcpiExecText, so that what the releases print differently is made one first).
#include <functional>
#include <string>
#include <vector>

namespace sim {

// The check's tables as ASL, each to be compiled into a table of its name: the notebook (a
// DSDT), a table whose load fails beside it, and one loaded later by name.
struct CheckTable {
    const char *name;
    const char *asl;
};
const std::vector<CheckTable> &interpreterCheckTables();
// What the interpreter's answers differ in from what the harness reads, or empty when none:
// `start` is what it printed while loading the first two tables (with macOS's _OSI answers),
// `ask` answers one command.
std::string interpreterDifference(const std::string &start, const std::function<std::string(const std::string &)> &ask);

} // namespace sim
