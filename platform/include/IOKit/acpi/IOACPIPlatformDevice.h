#pragma once
// A device of the ACPI namespace: its named objects and methods, and its notifications.
#include <IOKit/IOService.h>
#include <IOKit/acpi/IOACPITypes.h>

class IOACPIPlatformDevice : public IOService {
    OSDeclareDefaultStructors(IOACPIPlatformDevice)
    friend struct HostAcpiAccess;

public:
    // kIOReturnSuccess when the device has an object of that name.
    virtual IOReturn validateObject(const char *objectName);
    // Runs a method; each parameter is a number object.
    virtual IOReturn evaluateInteger(const char *objectName, UInt64 *resultInteger, OSObject *params[] = 0,
                                     IOItemCount paramCount = 0, IOOptionBits options = 0);
    virtual IOReturn evaluateInteger(const char *objectName, UInt32 *resultInteger, OSObject *params[] = 0,
                                     IOItemCount paramCount = 0, IOOptionBits options = 0);

    IOWorkLoop *getWorkLoop() const override;
    // Name matching of an ACPI device: its hardware id (_HID) as well as its name.
    bool compareName(OSString *name, OSString **matched = 0) const override;

protected:
    void free() override;

private:
    struct DeviceData;
    DeviceData *fDevice;
};
