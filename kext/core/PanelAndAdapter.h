#pragma once
// The ACPI devices besides the hotkey device that the driver hears, by what the ACPI standard
// names in them: a display output of the GPU (a device with _BCM), whose brightness keys
// notify it with 0x86 and 0x87, and the AC adapter (_HID ACPI0003), notified with 0x80 when
// the power source changes, after which its _PSR tells which source it is. Shared by the
// driver and the simulated notebook; plain C++ over <stdint.h>, as HotkeyNotifications.h.
#include <stdint.h>

static const char kDisplayOutputBrightnessMethod[] = "_BCM";  // only display outputs have it
static const char kPowerSourceMethod[] = "_PSR";              // 1 on AC power, 0 on battery
static const char kAcAdapterHardwareId[] = "ACPI0003";

enum DisplayOutputNotification : uint8_t {
    kNotifyOutputBrightnessUp = 0x86,
    kNotifyOutputBrightnessDown = 0x87,
};

enum AcAdapterNotification : uint8_t {
    kNotifyPowerSourceChanged = 0x80,
};
