#pragma once
// A notebook's own ACPI tables, run by ACPICA's acpiexec, as the firmware behind the VPC
// device. The embedded controller stays the simulator's model: this harness carries the
// mailbox between the notebook's VPCR/VPCW and the model, and keeps the EC memory that the
// notebook's AML sees equal to the model's registers.
#include "sim/acpica/AcpiExecSession.h"
#include "sim/acpica/EcCommandWaits.h"
#include "sim/acpica/EcQuery.h"
#include "sim/acpica/OsiAnswers.h"
#include "sim/firmware/EmbeddedController.h"
#include "sim/process/TempFolder.h"

#include <host/AcpiFirmware.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class AcpiExecFirmware : public host::AcpiFirmware {
public:
    // DUMP: acpidump text or a folder of binary tables, serving `ec`, whose _OSI calls get
    // `osi`'s answers (its twins' too). Throws FirmwareError, also for tables whose VPC device
    // is not present.
    AcpiExecFirmware(const std::filesystem::path &dump, EmbeddedController &ec, OsiAnswers osi = OsiAnswers::MacOs);
    // The same, serving an EC model of its own until bind().
    explicit AcpiExecFirmware(const std::filesystem::path &dump, OsiAnswers osi = OsiAnswers::MacOs);
    ~AcpiExecFirmware() override;

    // Serves another EC model from now on, as a notebook booted afresh on the same running
    // interpreter (starting one costs far more than this): the model takes what the tables'
    // initialisation wrote, and the AML's EC memory is rewritten from the model before the next
    // evaluation. What the AML keeps outside EC memory (its own names) stays as it was.
    void bind(EmbeddedController &ec);

    // The device whose _HID is "VPC2004", e.g. "\_SB.PCI0.LPCB.EC0.VPC0".
    const std::string &devicePath() const { return devicePath_; }
    // Why that one, where the tables have several; empty where they have one.
    const std::string &deviceChoice() const { return deviceChoice_; }
    // Names of the methods in that device's scope, in table order.
    std::vector<std::string> presentMethods() const;
    // The address of the SystemMemory window that maps EC memory (offset 0 is EC byte 0), where
    // the notebook maps one and the harness keeps it equal to the EC model.
    std::optional<uint64_t> ecMemoryWindow() const { return ecWindow_; }
    // The AC adapters: devices whose _HID is "ACPI0003", in namespace order.
    const std::vector<std::string> &acAdapters() const { return acAdapters_; }
    // One command of acpiexec's debugger ("disassemble PATH", "find NAME", "dump PATH") and its
    // answer, for readers of the AML; one that changes the namespace breaks the harness.
    std::string debuggerCommand(const std::string &line);

    bool hasObject(const std::string &name) override;
    // Safe from any context. When acpiexec breaks down (dies, stops answering), this and every
    // later evaluation fail with kAcpiError and failure() says why: no exception crosses the
    // driver's frames, and no later call waits again.
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args,
                 uint64_t &result) override;
    // A method of another device of the tables (a display output's, the AC adapter's _PSR), by
    // its path, run as evaluate() runs the VPC device's.
    int evaluateAt(const std::string &path, const std::vector<host::AcpiArgument> &args, uint64_t &result);
    // The answers the tables' _OSI calls get.
    OsiAnswers osiAnswers() const { return osi_; }
    // Why the interpreter broke down, or empty.
    std::string failure() const;
    // The device's methods that returned no value when evaluated, which the kernel's integer
    // evaluation takes as a failure though their AML ran; true where the AML changed an EC register.
    std::map<std::string, bool> methodsWithoutValue() const;

    // Every EC query method (_Qxx) of the notebook's EC devices, in namespace order, with the
    // table that defines it; what it does is left empty (see probeEcQueries()).
    std::vector<EcQuery> queryMethods();
    // Runs one (or another method of the tables, by its path), as its EC raising it would, with
    // EC memory synchronised around it, and answers the notifications it sent, by device path
    // and code (the AML's order is not known), and the exception it aborted with. Its pauses are
    // notebook time, as an evaluation's are.
    QueryRun runQuery(const std::string &path);
    // Sets the `mask` bits of one byte of SystemMemory outside the EC memory (and its window)
    // to `on`, as the EC's own firmware changes what it keeps there (the B570e's adapter bit).
    void changeMemoryBits(uint64_t address, uint8_t mask, bool on);
    // A second interpreter on the same tables, serving an EC model of its own, so that what
    // runs there leaves this notebook as it was. It must not outlive this one.
    std::unique_ptr<AcpiExecFirmware> twin() const;

private:
    // Where a mailbox slot lives: its byte in EC memory, or a name of the AML's own.
    struct MailboxField {
        std::string path;
        unsigned ecOffset;
        bool inAml;
    };

    // An interpreter started for a twin, and the folder it works in.
    struct TwinSession {
        std::unique_ptr<AcpiExecSession> session;
        std::filesystem::path folder;
    };

    // The tables, already written out by another instance, what its harness read of them, and
    // an interpreter started on them in `folder`.
    AcpiExecFirmware(std::vector<std::filesystem::path> tables, std::shared_ptr<TableAnswers> answers,
                     std::unique_ptr<AcpiExecSession> session, std::filesystem::path folder,
                     const AcpiExecFirmware &original);
    TwinSession startTwinSession() const;
    // Runs `work` on the interpreter, one at a time, unless it has broken down; a FirmwareError
    // from it is the breakdown that failure() tells from then on. The AML's pauses move the
    // notebook's clock afterwards.
    void inSession(const std::function<void()> &work);
    void discover();
    // Throws FirmwareError when none of them is present.
    void chooseDevice(const std::vector<std::string> &devices);
    MailboxField findMailboxField(const std::string &name, std::string &window);
    void loadHarnessTable(const std::string &window);
    AmlResult runMailbox(const std::string &method, const std::string &arguments);
    std::string pushArgument();
    // What MVPL answers: the EC memory, then its window (when there is one); one byte when
    // unchanged.
    size_t memorySize() const;
    void pull(const std::vector<uint8_t> &memory);
    // The method at `path` run as it is, with EC memory synchronised around it: the model's
    // registers written into it before, what the AML changed handed to the model after, and
    // the commands that the EC took from the AML while it ran carried out.
    struct SynchronisedRun {
        AmlResult answer; // with the notifications that printed after it
        bool changedEcMemory;
    };
    SynchronisedRun runSynchronised(const std::string &path, const std::string &arguments);
    int evaluateInSession(const std::string &segment, const std::vector<uint64_t> &values, uint64_t &result);
    // A method run synchronised: of the device, or at another path (a display output's, the adapter's).
    int evaluateMethod(const std::string &path, const std::vector<uint64_t> &values, uint64_t &result);
    // After an evaluation: the commands that the EC took from the AML while it ran (and cleared)
    // reach the model, which carries them out.
    void answerWaits();
    // The path of a namespace node that acpiexec printed by its address.
    std::string pathOfNode(const std::string &node);

    EmbeddedController ownEc_;
    EmbeddedController *ec_;
    // The instance whose twin this is, or null.
    const AcpiExecFirmware *original_ = nullptr;
    // This instance's own folder; a twin works in one inside its original's.
    std::optional<TempFolder> scratch_;
    std::filesystem::path folder_;
    OsiAnswers osi_;
    // As acpiexec runs them for those answers (see OsiTables.h).
    std::vector<std::filesystem::path> tables_;
    std::unique_ptr<AcpiExecSession> session_;
    // The next twin's interpreter, started with this one's; empty on a twin and once taken.
    mutable std::mutex twinMutex_;
    mutable TwinSession spareTwin_;
    mutable unsigned twinsStarted_ = 0;
    EcCommandWaits waits_;
    // Whether the AML's pauses move the host's clock: not on a twin, whose time is nobody's.
    bool notebookTime_ = true;
    // One command at a time on the pipe.
    mutable std::mutex mutex_;
    std::string failure_;

    std::string devicePath_;
    std::string deviceChoice_;
    std::vector<std::string> ecDevices_;
    std::vector<std::string> acAdapters_;
    // The device's own objects: name and type ("Method", "Integer"...), in table order.
    std::vector<std::pair<std::string, std::string>> objects_;
    MailboxField command_;
    MailboxField data_;
    // The address of the SystemMemory window onto EC memory, where the notebook maps one.
    std::optional<uint64_t> ecWindow_;
    // The harness's table as written and compiled, for a twin to take as it is.
    std::string harnessAsl_;
    std::filesystem::path harnessTable_;
    std::map<std::string, bool> noValue_;
    std::map<std::string, std::string> nodePaths_;
    // What the AML's EC memory held after the last evaluation, as seen through the
    // EmbeddedControl space and through the memory window (when the notebook maps one).
    std::array<uint8_t, 256> ecImage_{};
    std::array<uint8_t, 256> windowImage_{};
    // The AML's memory holds another model's state: every register is rewritten.
    bool memoryStale_ = false;
    // What the memory held right after the tables' initialisation, as MVPL answers it.
    std::vector<uint8_t> initialMemory_;
};

} // namespace sim
