#pragma once
// What the notebook's hotkey device sends the driver: its ACPI notification codes, and the
// bits of the EC's event word that the hotkey code has the driver read. Shared by the driver
// and the simulated notebook; plain C++ over <stdint.h>, as ec/EcRegisters.h.
#include <stdint.h>

enum HotkeyNotification : uint8_t {
    kNotifyBrightnessDown = 0x11,
    kNotifyBrightnessUp = 0x12,
    kNotifyPowerSourceAc = 0x57,       // on AC power: the driver may raise the panel
    kNotifyPowerSourceBattery = 0x58,  // on battery: it may dim it
    kNotifyHotkey = 0x80,              // any other code, this one as the notebook sends it
};

enum HotkeyEvent : uint16_t {
    kEventFanKey = 0x0002,
    kEventBatteryKey = 0x0004,
    kEventBrightness = 0x0010,
    kEventTouchpadKey = 0x0020,
    kEventSilent = 0x0080,
    kEventVideoMirrorKey = 0x0800,
    kEventRadioKey = 0x2000,
};
