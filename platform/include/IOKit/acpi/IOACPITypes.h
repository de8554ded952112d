#pragma once
// Names of the ACPI family: its registry plane and its messages.
#include <IOKit/IOReturn.h>
#include <libkern/OSTypes.h>

class IORegistryPlane;

// The ACPI namespace as a registry plane: every device of the namespace has a nub there,
// whether or not it is also published in the service plane.
extern const IORegistryPlane *gIOACPIPlane;

// The message that carries an ACPI notification to the device's clients and interested
// parties; the argument points to the 32-bit notification value.
#define kIOACPIMessageDeviceNotification ((UInt32)0xe0028010)
