#pragma once
// A device of the ACPI namespace: its named objects and methods, and its notifications.
#include <IOKit/IOService.h>

// The message that carries an ACPI notification to the device's clients; the argument
// points to the 32-bit notification value.
#define kIOACPIMessageDeviceNotification ((UInt32)0xe0028010)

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

protected:
    void free() override;

private:
    struct DeviceData;
    DeviceData *fDevice;
};
