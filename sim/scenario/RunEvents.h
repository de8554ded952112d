#pragma once
// What one step of the driver's run did, as its events: the calls it made into the firmware
// and the lines it logged, in order, the keyboard's events, the panel's brightness. The verdict
// reads from these what the driver did, and from the log only which of its lines tell a failure.
#include "sim/firmware/FirmwareTrace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// An EC access of the driver's through the VPC mailbox, read back from its VPCW and VPCR calls:
// a write is a value in the data slot and then the register in the command slot; a read is the
// register alone, answered by the next read of the data slot.
struct EcAccess {
    bool write;
    uint8_t reg;
    uint64_t value;  // written, or read
};

struct RunEvents {
    // A firmware call, or else a log line, in the order they came.
    struct Happening {
        std::optional<AcpiCall> call;
        std::string line;
    };
    std::vector<Happening> happened;
    bool keys = false;        // the OS saw an event of the driver's keyboard
    std::string dropped;      // the macOS versions that drop a key the driver sent, if any did
    unsigned panelBefore = 0;
    std::vector<unsigned> panel;  // each value the OS gave the panel

    std::vector<std::string> lines() const;
    // The first line that is an instance of one of the driver's failure formats, or empty.
    std::string failure() const;
    // The first line that is an instance of one of `formats`, or empty.
    std::string lineOf(const std::vector<const char *> &formats) const;
    // Whether the driver evaluated `method` of the hotkey device, whatever it answered.
    bool evaluated(const char *method) const;
    std::vector<EcAccess> ecAccesses() const;
    bool ecWritten(uint8_t reg) const;
    // Whether an event word that the driver read (EC registers 16 and 26) holds `bit`.
    bool eventWordHeld(uint16_t bit) const;
    bool panelRose() const { return !panel.empty() && panel.back() > panelBefore; }
    bool panelFell() const { return !panel.empty() && panel.back() < panelBefore; }
    // The events from the first validation of `method` on, up to that of any of `next`.
    RunEvents between(const char *method, const std::vector<const char *> &next) const;
};

} // namespace sim
