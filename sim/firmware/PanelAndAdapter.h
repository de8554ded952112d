#pragma once
// The two ACPI devices beside the hotkey device that a stock notebook's firmware notifies in
// its place: a display output of the GPU, which gets the brightness keys as the ACPI video
// extension's steps (0x86 up, 0x87 down), and the AC adapter, which gets 0x80 on a change of
// power source and then answers which it is through _PSR.
#include "core/PanelAndAdapter.h"

#include <host/AcpiFirmware.h>

#include <atomic>
#include <string>

namespace sim {

// Where the modelled display output and adapter sit in the ACPI namespace.
constexpr const char *kModelDisplayOutput = "\\_SB.PCI0.GFX0.DD1F";
constexpr const char *kModelAcAdapter = "\\_SB.ADP1";

// Has its brightness control (_BCM), which is all that marks it as a display output; the OS's
// display driver, not this one, sets the level through it.
class DisplayOutputModel : public host::AcpiFirmware {
public:
    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;
};

// On AC until told otherwise.
class AcAdapterModel : public host::AcpiFirmware {
public:
    bool onAc() const { return onAc_; }
    void setOnAc(bool onAc) { onAc_ = onAc; }

    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;

private:
    // Read from the notification context while the simulator changes it.
    std::atomic<bool> onAc_{true};
};

} // namespace sim
