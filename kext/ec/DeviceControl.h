#pragma once
// What setDeviceState and toggleHotKeyMode take from their callers, and the values that the
// firmware's methods behind them take and answer: one definition each, shared with the
// simulated notebook.
#include "ec/EcRegisters.h"

// Device ids of setDeviceState. The radios and the fan switch share their EC switch register's
// number, which is what the plain EC route writes when their method is absent.
enum DeviceId : uint8_t {
    kDeviceWifi = kEcWifiSwitch,
    kDeviceBluetooth = kEcBluetoothSwitch,
    kDeviceFanSwitch = kEcFanSwitch,
    kDeviceFanMode = kEcFanMode,             // one step of the fan-mode cycle
    kDeviceBatteryConservation = 49,
};

// The two values of hotKeyMode that SALS accepts.
enum HotKeyMode : uint8_t {
    kHotKeyModeEnabled = 14,
    kHotKeyModeDisabled = 15,
};

// The two arguments of SBMC, the switch of battery conservation.
enum SbmcArgument : uint8_t {
    kSbmcConservationOn = 3,
    kSbmcConservationOff = 5,
};

// GBMD's bit that says battery conservation is on.
static const uint64_t kGbmdConservationOn = 0x20;
