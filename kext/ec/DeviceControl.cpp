// Switching the notebook's devices and modes: through the firmware's own method where the
// notebook has one, else through the device's EC switch register.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "ec/DeviceControl.h"
#include "ec/VpcMethods.h"

// Every argument is an 8-bit number made for this one evaluation. A number that cannot be
// made counts as a failed evaluation, so the caller logs its usual failure line.
IOReturn Marvane::evaluateWithByte(const char *method, UInt8 argument, UInt64 *result)
{
    OSNumber *number = OSNumber::withNumber(argument, 8);
    if (!number)
        return kIOReturnError;
    OSObject *params[] = {number};
    IOReturn status = acpiDevice->evaluateInteger(method, result, params, 1, 0);
    number->release();
    return status;
}

void Marvane::setDeviceState(UInt8 id, UInt8 state, const char *name)
{
    switch (id) {
    case kDeviceWifi:
        setRadioState(id, kWifiMethod, "WiFi", state, name);
        break;
    case kDeviceBluetooth:
        setRadioState(id, kBluetoothMethod, "Bluetooth", state, name);
        break;
    case kDeviceFanMode:
        stepFanMode(state);
        break;
    case kDeviceBatteryConservation:
        setBatteryConservation(state);
        break;
    default:
        setPlainDeviceState(id, state, name);
        break;
    }
}

// A radio's id is also its EC switch register, written when the notebook lacks the method.
void Marvane::setRadioState(UInt8 id, const char *method, const char *label, UInt8 state, const char *name)
{
    if (acpiDevice->validateObject(method) != kIOReturnSuccess) {
        setPlainDeviceState(id, state, name);
        return;
    }
    UInt64 result = 0xffffffffffffffffULL;
    if (evaluateWithByte(method, state, &result) != kIOReturnSuccess)
        IOLog(kLogRadioToggleFailed, getName(), label);
    else
        IOLog(kLogRadioToggled, getName(), label, state ? "Enabled" : "Disabled", result);
}

// One step of the cycle 1 -> 2 -> 0 -> 1, or 1 -> 0 -> 1 without SFCM; a step that fails
// half-way still advances it. The whole step is one unit under fanModeLock, so that neither a
// second step nor the power-on reset of fanMode comes between the read of the fan mode and the
// update. ecLock is taken inside, by each EC transaction, never the other way round.
void Marvane::stepFanMode(UInt8 state)
{
    IOLockLock(fanModeLock);

    // The value is not used: an EC that does not answer leaves the cycle where it was.
    UInt64 mode;
    if (getDeviceState(kEcFanMode, &mode) != kIOReturnSuccess) {
        IOLockUnlock(fanModeLock);
        return;
    }

    UInt64 result = 0xffffffffffffffffULL;
    fanMode++;
    if (fanMode == 2 && acpiDevice->validateObject(kFanControlMethod) == kIOReturnSuccess) {
        setDeviceState(kDeviceFanSwitch, 0, "FAN");
        if (evaluateWithByte(kFanControlMethod, 0, &result) != kIOReturnSuccess)
            IOLog(kLogFanAutoControlFailed, getName());
        else
            IOLog(kLogFanAutoControl, getName(), "disabled", result);
    } else if (fanMode == 2 || fanMode == 3) {
        setDeviceState(kDeviceFanSwitch, 1, "FAN");
        fanMode = 0;
    } else {
        setDeviceState(kDeviceFanSwitch, 0, "FAN");
        if (acpiDevice->validateObject(kFanControlMethod) == kIOReturnSuccess) {
            // The same failure line as the step that disables it, whichever way this one went.
            if (evaluateWithByte(kFanControlMethod, state, &result) != kIOReturnSuccess)
                IOLog(kLogFanAutoControlFailed, getName());
            else
                IOLog(kLogFanAutoControl, getName(), state ? "enabled" : "disabled", result);
        }
    }
    IOLog(kLogFanMode, getName(), fanMode);

    IOLockUnlock(fanModeLock);
}

// SBCM where the notebook has it, else SBMC, else nothing at all.
void Marvane::setBatteryConservation(UInt8 state)
{
    UInt64 result = 0xffffffffffffffffULL;
    if (acpiDevice->validateObject(kConservationSetMethod) == kIOReturnSuccess) {
        IOLog(kLogConservationBySbcm, getName());
        if (evaluateWithByte(kConservationSetMethod, state, &result) != kIOReturnSuccess)
            IOLog(kLogConservationSbcmFailed, getName());
        else
            IOLog(kLogConservationSbcmSet, getName(), state ? "Enabled" : "Disabled", result);
    } else if (acpiDevice->validateObject(kConservationSwitchMethod) == kIOReturnSuccess) {
        IOLog(kLogConservationBySbmc, getName());
        UInt8 argument = state ? kSbmcConservationOn : kSbmcConservationOff;
        // The failure line is the same whichever direction was asked.
        if (evaluateWithByte(kConservationSwitchMethod, argument, &result) != kIOReturnSuccess)
            IOLog(kLogConservationSbmcFailed, getName());
        else
            IOLog(kLogConservationSbmcSet, getName(), state ? "Enabled" : "Disabled");
    }
}

void Marvane::setPlainDeviceState(UInt8 reg, UInt8 state, const char *name)
{
    if (writeEC(reg, state) != kIOReturnSuccess)
        IOLog(kLogDeviceSetFailed, getName(), name);
    else
        IOLog(kLogDeviceSet, getName(), name, state ? "On" : "Off", state);
}

// Applies hotKeyMode as the caller set it; this does not change it.
void Marvane::toggleHotKeyMode()
{
    if (acpiDevice->validateObject(kHotkeyModeMethod) != kIOReturnSuccess)
        return;
    UInt64 result = 0;
    if (evaluateWithByte(kHotkeyModeMethod, hotKeyMode, &result) != kIOReturnSuccess)
        IOLog(kLogHotkeyModeFailed, getName());
    else
        IOLog(kLogHotkeyMode, getName(), hotKeyMode == kHotKeyModeEnabled ? "Enabled" : "Disabled",
              result);
}
