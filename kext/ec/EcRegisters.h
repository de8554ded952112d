#pragma once
// Registers of the notebook's embedded controller and the slots of its VPC mailbox, shared by
// the driver and the simulated notebook.
#include <stdint.h>

enum : uint8_t {
    kVPCDataSlot = 0,
    kVPCCommandSlot = 1,
};

enum : uint8_t {
    kECEventsLow = 16,        // hotkey event bits 0 to 7; clears once read
    kECBrightnessMax = 17,
    kECBrightnessNow = 18,
    kECWiFiState = 20,
    kECWiFiSwitch = 21,
    kECBluetoothState = 22,
    kECBluetoothSwitch = 23,
    kECBacklightState = 24,
    kECEventsHigh = 26,       // hotkey event bits 8 to 15; clears once read
    kECTouchpadState = 27,
    kECTouchpadSwitch = 28,
    kECCameraState = 29,
    kEC3GState = 31,
    kECFanSwitch = 34,
    kECFanMode = 43,
};
