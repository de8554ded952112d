#pragma once
// What one of a notebook's EC query methods (_Qxx) does when its EC raises it, as a probe of
// the notebook's own tables found it: where the method is defined, whom it notifies with
// which code, and which VPC event bits the VPC device's own VPCW/VPCR read back afterwards.
// Plain data, so that tools which patch the tables can work from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DeviceNotification {
    std::string device;  // the notified device's path, e.g. "\_SB.PCI0.LPCB.EC0.VPC0"
    uint32_t code;
    bool operator==(const DeviceNotification &) const = default;
};

// What one run of a method sent, and the exception it aborted with ("AE_NOT_FOUND"), or empty.
struct QueryRun {
    std::vector<DeviceNotification> notifications;
    std::string failure;
};

struct EcQuery {
    std::string path;            // e.g. "\_SB.PCI0.LPCB.EC0._Q28"
    std::string tableSignature;  // of the table that defines the method: "DSDT", "SSDT"
    std::string tableOemId;      // that table's OEM table id, e.g. "SNB-CPT"
    // Every notification it sent, to the VPC device and to any other, by device path and
    // code: acpiexec's Notify handlers run on threads of their own, so the AML's order is lost.
    std::vector<DeviceNotification> notifications;
    // The event word that the driver's read of EC registers 16 and 26 answered right after it
    // ran (bits 8 to 15 from register 26); 0 where the query sets no event bit of its own.
    uint16_t events = 0;
    // The exception it aborted with under the interpreter, or empty.
    std::string failure{};
    // Every brightness step (0x86, 0x87) to a display output that its AML holds, sent here or
    // not, in the order its AML writes them.
    std::vector<DeviceNotification> amlSteps{};
    // Where its AML holds both steps, one in a branch of an If and the other in another: the
    // names that the If's condition reads ("BRTS", "^^^GFX0.BCLP, LBRT"), so which step a press
    // sends depends on them and the query counts for neither direction alone. Empty where its
    // AML holds one direction only.
    std::string stepDecidesOn{};
    // Where its AML holds a step in one direction only, inside an If: the names that the If
    // reads ("\\OSYS"), on which it sends the step or nothing, or, as for stepDecidesOn, the
    // condition as written where it reads only locals and arguments. Empty where no If guards it.
    std::string stepGuardedBy{};
    // It notifies the AC adapter (a run here sent it, or its AML holds the Notify): the EC
    // raises it for a change of power source, so event bits that it sets are not a key's.
    bool notifiesAdapter = false;

    // The codes it sent to `device`.
    std::vector<uint32_t> codesTo(const std::string &device) const {
        std::vector<uint32_t> codes;
        for (const DeviceNotification &notification : notifications)
            if (notification.device == device)
                codes.push_back(notification.code);
        return codes;
    }
};

// The EC bit that the AC adapter's _PSR reads: set while the notebook runs on AC.
struct PowerSourceBit {
    std::string field;  // the one-bit field, e.g. "\_SB.PCI0.LPCB.EC0.ADPT"
    // In an EC register (EmbeddedControl space, or the window that maps it), or else in a byte
    // of other memory that the EC keeps for the OS (SystemMemory), outside the EC model.
    bool inEcRegister;
    uint64_t address;  // the register, or the memory byte's address
    uint8_t mask;
};

// Everything the probe learnt of a notebook's queries.
struct EcQueryFinding {
    std::string vpcDevice;
    std::vector<EcQuery> queries;  // every _Qxx of every EC device, in namespace order
    // True where VPCR reads the event registers from EC memory, so that what the EC's own
    // firmware put there (which no AML sets) reaches the driver.
    bool eventWordInEcMemory = false;
    std::string acAdapter{};  // the device whose _HID is "ACPI0003", or empty
    std::optional<PowerSourceBit> powerSourceBit{};  // the EC bit that its _PSR reads
    // The exception that its _PSR aborted with under the interpreter, or empty.
    std::string powerSourceFailure{};
    // The display output devices (those with a _BCM, the ACPI video extension's brightness
    // control), which the brightness keys' queries notify with 0x86 and 0x87.
    std::vector<std::string> displays{};
    // The path of every query that notifies the AC adapter, in namespace order. Which one the
    // EC raises for a change of power source the tables do not say: where the first aborts
    // (say on an object that no table defines), a later one may be the real one.
    std::vector<std::string> adapterQueries{};

    // The event bits that the adapter's queries set, which the driver reads as other keys:
    // plugging in the charger or pulling it does what those keys do.
    uint16_t chargerEvents() const {
        uint16_t bits = 0;
        for (const EcQuery &query : queries)
            if (query.notifiesAdapter)
                bits |= query.events;
        return bits;
    }
};

} // namespace sim
