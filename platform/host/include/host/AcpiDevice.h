#pragma once
// The notebook's ACPI hotkey device as the host creates and drives it.
#include <host/AcpiFirmware.h>

#include <cstdint>
#include <string>

class IOACPIPlatformDevice;

namespace host {

struct AcpiDeviceOptions {
    std::string name = "VPC0";      // registry name, the ACPI path's last segment
    std::string hardwareId = "VPC2004";
};

// A device attached under the registry root, routing its methods to `firmware` (which must
// outlive it). Returned with the creation reference, which the caller releases.
IOACPIPlatformDevice *createAcpiDevice(AcpiFirmware &firmware, const AcpiDeviceOptions &options = {});
// Detaches the device from the registry and drops the caller's reference.
void destroyAcpiDevice(IOACPIPlatformDevice *device);
// Delivers an ACPI notification to the device's clients on its notification context.
void notify(IOACPIPlatformDevice *device, uint32_t value);
// Sends a message of any type to the device's clients, on the notification context.
void sendMessage(IOACPIPlatformDevice *device, uint32_t type, void *argument);

} // namespace host
