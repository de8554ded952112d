#pragma once
// What an EC's own firmware does with a command that the AML writes into a byte and then waits
// on, polling until the byte reads 0: it takes the command and clears the byte, within a poll.
//
// acpiexec's emulated memory is plain memory that nobody clears, and its debugger answers
// nothing while a method runs; its preloaded clock runs at every pause, though, and does the
// EC's part there (see the clock). Before a method runs, the harness reads from its own AML, and
// from that of the methods it calls, which bytes it waits on (a field that it stores into
// before a While loop that reads it), finds their region's memory inside acpiexec once, and
// names them to the clock. Nothing is per notebook.
#include "sim/acpica/AcpiExecSession.h"
#include "sim/acpica/AmlObjects.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct TakenCommand {
    uint8_t reg;   // the EC register it was written to
    uint8_t value;
};

// Answers of the debugger that depend on the tables alone (a method's body, the objects of a
// name, a region's declaration): the same on every interpreter of them, asked once for all.
struct TableAnswers {
    std::mutex mutex;
    std::map<std::string, std::string> answers;
};

class EcCommandWaits {
public:
    // Tables that it compiles go into `folder`; `answers` may be shared with another
    // interpreter of the same tables.
    EcCommandWaits(AcpiExecSession &session, std::filesystem::path folder,
                   std::shared_ptr<TableAnswers> answers = std::make_shared<TableAnswers>());
    const std::shared_ptr<TableAnswers> &tableAnswers() const { return answers_; }
    // What the debugger answers to a command whose answer depends on the tables alone
    // ("disassemble PATH", "find NAME"), asked once for all the interpreters that share it.
    std::string ask(const std::string &line);

    // Before the method at `path` (a full path) runs: the EC answers the waits of it and of the
    // methods it calls while it runs.
    void watch(const std::string &path);
    // The commands that the EC took since the last call, where the byte is one of the EC's
    // registers (in EC memory or in the memory window at `\MVWR`), in the order taken.
    std::vector<TakenCommand> taken();

private:
    using Region = acpiexec::Region;
    struct Watch {
        int reg; // -1 when the byte is none of the EC's registers
    };

    // ask(), as the readers of the tables' objects take it.
    Debugger tableAnswers();
    void explore(const std::string &path, int depth);
    void watchField(const acpiexec::NamespaceEntry &field);
    // The part of the region that the harness writes its pattern into, to find the byte.
    static Region mirrorOf(const Region &region, uint64_t byte);
    // The clock's number for the region's memory (1 and up), 0 when it is not found.
    unsigned regionId(const Region &mirrored);
    int registerOf(const Region &region, uint64_t byte);

    AcpiExecSession &session_;
    std::filesystem::path folder_;
    std::set<std::string> explored_;
    std::shared_ptr<TableAnswers> answers_;
    std::set<std::pair<unsigned, uint64_t>> watched_;
    std::map<Region, unsigned> regions_;
    std::vector<Watch> watches_;
    bool windowKnown_ = false;
    std::optional<uint64_t> window_;
};

// The names that a method's body (as acpiexec disassembles it) stores into and then reads in a
// While loop after the store, as written there ("XFC1", "\_SB.PCI0.CMDB"). The body must be in
// ASL 1.0 (Store, LNotEqual), as acpiexec prints it (20200925 and 20250404 alike); another form
// is a FirmwareError.
std::vector<std::string> namesWaitedOn(const std::string &body);
// The names that the body calls, as written there ("MALW", "\_SB.PCI0.LPCB.H_EC.MALW").
std::vector<std::string> namesCalled(const std::string &body);

} // namespace sim
