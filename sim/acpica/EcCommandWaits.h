#pragma once
// What an EC's own firmware does with a command that the AML writes into a byte and then waits
// on, polling until the byte reads 0: it takes the command and clears the byte.
//
// acpiexec's EC memory is plain memory that nobody clears, so such a wait ends at its first poll
// through the loop time-out (see AcpiExecSession), and the byte still holds the command. The
// harness hands the memory to the EC model (which takes the command: its status commands see
// it), then clears the byte here, so that the notebook's next command finds the EC idle. Which
// byte a method waits on is read from its own AML: a name that the method stores into before a
// While loop that reads it. Nothing is per notebook.
#include "sim/acpica/AcpiExecSession.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sim {

class EcCommandWaits {
public:
    // Tables that it compiles go into `folder`.
    EcCommandWaits(AcpiExecSession &session, std::filesystem::path folder);

    // Clears what the methods (name segments, as AmlResult::waitedIn gives them) waited on;
    // false when none of them waits on a byte it wrote.
    bool answer(const std::vector<std::string> &methods);

private:
    // The harness method that clears the bytes a method waits on ("" for none), found and
    // loaded once per method name.
    const std::string &clearerOf(const std::string &segment);
    // Each object that the method at `path` writes and then waits on, as "PATH TYPE".
    std::vector<std::string> waitedObjects(const std::string &path);

    AcpiExecSession &session_;
    std::filesystem::path folder_;
    std::map<std::string, std::string> clearers_;
};

// The names that a method's body (as acpiexec disassembles it) stores into and then reads in a
// While loop after the store, as written there ("XFC1", "\_SB.PCI0.CMDB"). The body must be in
// ASL 1.0 (Store, LNotEqual), as acpiexec 20200925 prints it; another form is a FirmwareError.
std::vector<std::string> namesWaitedOn(const std::string &body);

} // namespace sim
