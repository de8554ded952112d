#pragma once
// What setDeviceState and toggleHotKeyMode take from their callers.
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
