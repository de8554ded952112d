#pragma once
// The notebook's ACPI devices as the host creates and drives them: the hotkey device, and the
// display outputs and AC adapters that the driver listens to.
#include <host/AcpiFirmware.h>

#include <cstdint>
#include <string>

class IOACPIPlatformDevice;

namespace host {

struct AcpiDeviceOptions {
    std::string name = "VPC0";           // registry name, the ACPI path's last segment
    // _HID, which name matching sees ("ACPI0003" makes an AC adapter of the device); empty
    // for none, as for a display output, which has only _ADR.
    std::string hardwareId = "VPC2004";
    // Where the device sits in the ACPI namespace, e.g. "\\_SB.PCI0.GFX0.DD1F". Set, the
    // device is also in the ACPI plane (flat: directly under the registry root, the path kept
    // in its "acpi-path" property), where a driver finds every device of the namespace, as on
    // a Mac, published or not. Empty: only in the service plane, as the hotkey device always is.
    std::string acpiPath;
};

// A device attached under the registry root, routing its methods to `firmware` (which must
// outlive it): a display output's firmware answers hasObject("_BCM"), an adapter's
// evaluate("_PSR"). Returned with the creation reference, which the caller releases.
//
// A device created before the driver starts is found in the ACPI plane. One created after it
// is found once published: call registerService() on it, as for the hotkey device (it matches
// no personality; the driver hears of it through its publish notification). On a Mac the
// namespace's devices all exist before any driver starts, so this is the stand-in's way of
// adding one later.
IOACPIPlatformDevice *createAcpiDevice(AcpiFirmware &firmware, const AcpiDeviceOptions &options = {});
// Detaches the device from the registry and drops the caller's reference.
void destroyAcpiDevice(IOACPIPlatformDevice *device);
// Delivers an ACPI notification on the device's notification context: to its clients, then
// to the handlers interested in it.
void notify(IOACPIPlatformDevice *device, uint32_t value);
// Sends a message of any type to the device's clients, on the notification context.
void sendMessage(IOACPIPlatformDevice *device, uint32_t type, void *argument);

} // namespace host
