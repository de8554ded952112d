#include "sim/acpica/InterpreterCheck.h"

#include "sim/acpica/AcpiExecSession.h"
#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/InterpreterExpectations.h"
#include "sim/acpica/OsiTables.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <variant>

namespace sim {

namespace {

// A program file as this process last saw it.
std::string identityOf(const std::filesystem::path &program) {
    struct stat status {};
    if (stat(program.c_str(), &status) != 0)
        return program.string();
    return program.string() + " " + std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) + " " +
           std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

std::mutex checksMutex;
std::map<std::string, std::variant<CheckedInterpreter, std::string>> checks;

std::string releaseName(const std::string &release) {
    return "ACPICA " + (release.empty() ? std::string("of no release it names") : release);
}

// The check itself, in a folder of its own: the interpreter, or why it is refused. A breakdown
// of it, or of the check's own tools (iasl, the temporary directory), is thrown.
std::variant<CheckedInterpreter, std::string> check(const std::filesystem::path &program) {
    TempFolder folder;
    std::vector<std::filesystem::path> tables;
    for (const CheckTable &table : interpreterCheckTables())
        tables.push_back(compileAsl(table.asl, folder.path(), table.name));
    tables.pop_back(); // the last is loaded by name
    AcpiExecSession session(program, tablesAnsweringOsi(OsiAnswers::MacOs, tables, folder.path()), folder.path());
    CheckedInterpreter checked{program, ""};
    std::string difference;
    try {
        const std::string &start = session.startOutput();
        checked.release = acpiexec::readRelease(start);
        difference = interpreterDifference(start, [&](const std::string &line) { return session.command(line); });
        if (difference.empty()) {
            // The AML's pauses reach the preloaded clock, which counts them as notebook time.
            uint64_t paused = session.execute("\\_SB.MVCK.MVSL").pausedMicros;
            if (paused != 100000)
                difference = "a Sleep (100) of the AML: expected 100000 us on the harness's clock, got " +
                             std::to_string(paused) + " us";
        }
    } catch (const FirmwareError &error) {
        // Not its behaviour but its breakdown (its memory, a signal), which may not come again.
        throw FirmwareError(program.string() + " (" + releaseName(checked.release) +
                            ") broke down while the harness checked it: " + error.what());
    }
    if (!difference.empty())
        return program.string() + " (" + releaseName(checked.release) +
               ") does not behave as the harness expects, so it is not used: " + difference;
    return checked;
}

} // namespace

std::string interpreterStatus() {
    try {
        CheckedInterpreter checked = checkedAcpiexec();
        return releaseName(checked.release) + "'s acpiexec (" + checked.program.string() + ")";
    } catch (const FirmwareError &error) {
        return "none: " + std::string(error.what());
    }
}

CheckedInterpreter checkedAcpiexec() {
    std::filesystem::path program = findTool("acpiexec", "acpica-tools");
    std::string identity = identityOf(program);
    std::lock_guard lock(checksMutex);
    auto known = checks.find(identity);
    // A breakdown in the check is thrown, not kept: the next one checks again.
    if (known == checks.end())
        known = checks.emplace(identity, check(program)).first;
    if (const std::string *refusal = std::get_if<std::string>(&known->second))
        throw FirmwareError(*refusal);
    return std::get<CheckedInterpreter>(known->second);
}

} // namespace sim
