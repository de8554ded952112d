#pragma once
// Whether an acpiexec prints and does what the harness relies on (see AcpiExecText.h), shown
// on a small notebook of the harness's own rather than taken from its release number: any
// release that passes is used, and one that fails is refused, naming what differed.
#include <filesystem>
#include <string>

namespace sim {

struct CheckedInterpreter {
    std::filesystem::path program;
    std::string release; // as its banner names it, e.g. "20200925"
};

// The acpiexec on PATH once it has passed its check, which is made once per program file in
// this process (a file replaced, by its inode, size or time, is checked again): one short
// acpiexec run on three small tables, some 25 ms. Throws FirmwareError when it is refused, or
// broke down in the check (which a later check may not meet again).
CheckedInterpreter checkedAcpiexec();

// Which acpiexec a run would use, checked: "ACPICA 20200925's acpiexec (/usr/bin/acpiexec)",
// or why there is none.
std::string interpreterStatus();

} // namespace sim
