#pragma once
// Whether an acpiexec prints and does what the harness relies on (see AcpiExecText.h), shown
// on a small notebook of the harness's own rather than taken from its release number: any
// release that passes is used, and one that fails is refused, naming what differed.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct CheckedInterpreter {
    std::filesystem::path program;
    std::string release; // as its banner names it, e.g. "20200925"
};

// The acpiexec on PATH once it has passed. It is checked once per program file in this
// process (a replaced file, by its inode, size or time, is checked again); the check costs one
// short acpiexec run on three small tables. Throws FirmwareError when it fails.
CheckedInterpreter checkedAcpiexec();

// Which acpiexec a run would use, checked: "ACPICA 20200925's acpiexec (/usr/bin/acpiexec)",
// or why there is none.
std::string interpreterStatus();

// The check's tables as ASL, each to be compiled into a table of its name: the notebook (a
// DSDT), a table whose load fails beside it, and one loaded later by name.
struct CheckTable {
    const char *name;
    const char *asl;
};
const std::vector<CheckTable> &interpreterCheckTables();
// What the interpreter's answers differ in from what the harness reads, or empty when none:
// `start` is what it printed while loading the first two tables, `ask` answers one command.
std::string interpreterDifference(const std::string &start, const std::function<std::string(const std::string &)> &ask);

} // namespace sim
