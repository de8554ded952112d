#include <IOKit/IOWorkLoop.h>
#include <IOKit/acpi/IOACPIPlatformDevice.h>

#include <host/AcpiDevice.h>
#include <host/Contexts.h>

#include <memory>
#include <vector>

OSDefineMetaClassAndStructors(IOACPIPlatformDevice, IOService)

struct IOACPIPlatformDevice::DeviceData {
    host::AcpiFirmware *firmware = nullptr;
    // What getWorkLoop() finds above the device: the kernel's system-wide loop, which every
    // driver without a loop of its own shares.
    IOWorkLoop *workLoop = nullptr;
    std::unique_ptr<host::WorkQueue> notifications;
};

struct HostAcpiAccess {
    using DeviceData = IOACPIPlatformDevice::DeviceData;
    static DeviceData &data(IOACPIPlatformDevice *device) { return *device->fDevice; }
    static DeviceData &create(IOACPIPlatformDevice *device) { return *(device->fDevice = new DeviceData); }
};

namespace {

// The parameters as the firmware sees them; false when one is not a number object.
bool argumentsOf(OSObject *params[], IOItemCount count, std::vector<host::AcpiArgument> &arguments)
{
    for (IOItemCount i = 0; i < count; ++i) {
        OSNumber *number = OSDynamicCast(OSNumber, params ? params[i] : nullptr);
        if (!number)
            return false;
        arguments.push_back({number->unsigned64BitValue(), number->numberOfBits()});
    }
    return true;
}

} // namespace

void IOACPIPlatformDevice::free()
{
    if (fDevice) {
        fDevice->notifications.reset();
        if (fDevice->workLoop)
            fDevice->workLoop->release();
        delete fDevice;
    }
    IOService::free();
}

IOReturn IOACPIPlatformDevice::validateObject(const char *objectName)
{
    if (!fDevice || !fDevice->firmware || !objectName)
        return kIOReturnNotFound;
    return fDevice->firmware->hasObject(objectName) ? kIOReturnSuccess : kIOReturnNotFound;
}

IOReturn IOACPIPlatformDevice::evaluateInteger(const char *objectName, UInt64 *resultInteger, OSObject *params[],
                                               IOItemCount paramCount, IOOptionBits)
{
    std::vector<host::AcpiArgument> arguments;
    if (!fDevice || !fDevice->firmware || !objectName || !resultInteger ||
        !argumentsOf(params, paramCount, arguments))
        return kIOReturnBadArgument;
    uint64_t result = 0;
    int status = fDevice->firmware->evaluate(objectName, arguments, result);
    if (status == kIOReturnSuccess)
        *resultInteger = result;
    return status;
}

IOReturn IOACPIPlatformDevice::evaluateInteger(const char *objectName, UInt32 *resultInteger, OSObject *params[],
                                               IOItemCount paramCount, IOOptionBits options)
{
    if (!resultInteger)
        return kIOReturnBadArgument;
    UInt64 wide = *resultInteger;
    IOReturn status = evaluateInteger(objectName, &wide, params, paramCount, options);
    if (status == kIOReturnSuccess)
        *resultInteger = static_cast<UInt32>(wide);
    return status;
}

IOWorkLoop *IOACPIPlatformDevice::getWorkLoop() const
{
    return fDevice ? fDevice->workLoop : nullptr;
}

bool IOACPIPlatformDevice::compareName(OSString *name, OSString **matched) const
{
    if (IOService::compareName(name, matched))
        return true;
    OSString *hardwareId = OSDynamicCast(OSString, getProperty("name"));
    if (!name || !hardwareId || !hardwareId->isEqualTo(name->getCStringNoCopy()))
        return false;
    if (matched) {
        name->retain();
        *matched = name;
    }
    return true;
}

namespace host {

IOACPIPlatformDevice *createAcpiDevice(AcpiFirmware &firmware, const AcpiDeviceOptions &options)
{
    auto *device = OSDynamicCast(IOACPIPlatformDevice, IOACPIPlatformDevice::gMetaClass.alloc());
    device->init();
    device->setName(options.name.c_str());
    if (!options.hardwareId.empty())
        device->setProperty("name", options.hardwareId.c_str());
    HostAcpiAccess::DeviceData &data = HostAcpiAccess::create(device);
    data.firmware = &firmware;
    data.workLoop = IOWorkLoop::workLoop();
    data.notifications = std::make_unique<WorkQueue>("acpi");
    device->attachToParent(IORegistryEntry::getRegistryRoot(), gIOServicePlane);
    if (!options.acpiPath.empty()) {
        device->setProperty("acpi-path", options.acpiPath.c_str());
        device->attachToParent(IORegistryEntry::getRegistryRoot(), gIOACPIPlane);
    }
    return device;
}

void destroyAcpiDevice(IOACPIPlatformDevice *device)
{
    HostAcpiAccess::data(device).notifications.reset();
    for (const IORegistryPlane *plane : {gIOServicePlane, gIOACPIPlane})
        device->detachFromParent(device->getParentEntry(plane), plane);
    device->release();
}

// The device owns its notification context and ends it before it goes, so a queued
// notification never outlives the device.
void notify(IOACPIPlatformDevice *device, uint32_t value)
{
    HostAcpiAccess::data(device).notifications->post([device, value] {
        uint32_t notification = value;
        device->messageClients(kIOACPIMessageDeviceNotification, &notification);
    });
}

void sendMessage(IOACPIPlatformDevice *device, uint32_t type, void *argument)
{
    HostAcpiAccess::data(device).notifications->post(
        [device, type, argument] { device->messageClients(type, argument); });
}

} // namespace host
