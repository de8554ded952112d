#pragma once
// The notebook's EC registers and VPC mailbox slots, shared by the driver and the simulated
// notebook. The driver includes this too, so it stays plain C++ over <stdint.h> alone.
#include <stdint.h>

enum EcRegister : uint8_t {
    kEcEventsLow = 16,        // hotkey event bits 0 to 7; the EC clears it once read
    kEcBrightnessMax = 17,
    kEcBrightnessNow = 18,
    kEcWifiState = 20,
    kEcWifiSwitch = 21,       // a write here changes kEcWifiState
    kEcBluetoothState = 22,
    kEcBluetoothSwitch = 23,  // a write here changes kEcBluetoothState
    kEcBacklightState = 24,
    kEcEventsHigh = 26,       // hotkey event bits 8 to 15; the EC clears it once read
    kEcTouchpadState = 27,
    kEcTouchpadSwitch = 28,   // a write here changes kEcTouchpadState
    kEcCameraState = 29,
    kEc3gState = 31,
    kEcFanSwitch = 34,
    kEcFanMode = 43,
};

// First argument of VPCR and VPCW. Writing a register number into the command slot starts a
// transaction; the command slot reads nonzero while the EC is busy with it.
enum VpcSlot : uint8_t {
    kVpcDataSlot = 0,
    kVpcCommandSlot = 1,
};
// How many times the driver reads the command slot for the EC to finish before it gives up.
static const uint32_t kVpcCommandPolls = 1500;
