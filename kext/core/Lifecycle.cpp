// Bringing the driver up on its ACPI device and taking it down again.
#include "Marvane.h"

bool Marvane::start(IOService *provider)
{
    IOLog("Marvane v1.2 - Fn hotkeys for Lenovo notebooks\n");

    if (!provider || !IOService::start(provider)) {
        IOLog("%s: Error loading kext\n", getName());
        return false;
    }

    acpiDevice = OSDynamicCast(IOACPIPlatformDevice, provider);
    return true;
}

void Marvane::stop(IOService *provider)
{
    IOService::stop(provider);
}

IOReturn Marvane::setPowerState(unsigned long, IOService *)
{
    return kIOPMAckImplied;
}

IOReturn Marvane::message(UInt32 type, IOService *provider, void *argument)
{
    return IOService::message(type, provider, argument);
}
