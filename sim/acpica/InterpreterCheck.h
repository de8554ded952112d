#pragma once
// Whether an acpiexec prints and does what the harness relies on (see AcpiExecText.h), shown
// on a small notebook of the harness's own rather than taken from its release number: any
// release that passes is used, and one that fails is refused, naming what differed.
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

namespace sim {

struct CheckedInterpreter {
    std::filesystem::path program;
    std::string release; // as its banner names it, e.g. "20200925"
};

// The check of the acpiexec on PATH, made once per program file in this process (a file
// replaced, by its inode, size or time, is checked again): one short acpiexec run on three
// small tables, on a thread of its own, so that it costs little more than nothing beside the
// caller's start of an interpreter on a notebook's tables, which takes longer.
class InterpreterCheck {
public:
    // Finds the program, and starts its check or finds the one started.
    InterpreterCheck();
    // Waits for a check that runs on: at exit it would outlive what it uses.
    ~InterpreterCheck();
    InterpreterCheck(InterpreterCheck &&) = default;
    InterpreterCheck &operator=(InterpreterCheck &&) = default;
    const std::filesystem::path &program() const { return program_; }
    // Waits for the check; throws FirmwareError when the program is refused, or broke down in
    // it (which a later check may not meet again).
    CheckedInterpreter result() const;

private:
    std::filesystem::path program_;
    std::string identity_;
    std::shared_future<std::variant<CheckedInterpreter, std::string>> verdict_;
};

// The acpiexec on PATH once it has passed.
CheckedInterpreter checkedAcpiexec();

// Which acpiexec a run would use, checked: "ACPICA 20200925's acpiexec (/usr/bin/acpiexec)",
// or why there is none.
std::string interpreterStatus();

} // namespace sim
