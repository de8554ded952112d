// ACPI notifications of the hotkey device: brightness and power-source codes go to the
// brightness stepping; every other code means a hotkey, whose events the EC holds.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "core/HotkeyNotifications.h"
#include "ec/DeviceControl.h"
#include "ec/VpcMethods.h"

enum : UInt8 {
    kDualTouchpadFollowUp = 1,
    kDualBatteryKey = 2,
    kDualFanKey = 4,
};

static const SInt32 kVideoMirrorKeyCode = 80;

IOReturn Marvane::message(UInt32 type, IOService *provider, void *argument)
{
    // Only the device's own notifications carry a code; the kernel's service messages may
    // pass a plain number as their argument, which must not be read through.
    if (type != kIOACPIMessageDeviceNotification || !argument)
        return IOService::message(type, provider, argument);

    // The provider goes on notifying until the driver is detached, which is after stop, and
    // may begin before start has finished: such a notification is refused.
    if (!beginNotification())
        return kIOReturnError;
    // The notification value is a UInt32; the driver's codes are its low byte.
    const UInt32 *value = static_cast<const UInt32 *>(argument);
    IOReturn status = provider == acpiDevice ? dispatchNotification(static_cast<UInt8>(*value))
                                             : IOService::message(type, provider, argument);
    endNotification();
    return status;
}

IOReturn Marvane::dispatchNotification(UInt8 code)
{
    switch (code) {
    case kNotifyBrightnessDown:
    case kNotifyBrightnessUp:
        return brightnessKeyHeard(kBrightnessFromHotkeyDevice, code);
    case kNotifyPowerSourceAc:
        return raiseBacklightByLevels();
    case kNotifyPowerSourceBattery:
        return dimBacklightByLevels();
    }

    UInt64 low, high;
    if (readEC(kEcEventsLow, &low) != kIOReturnSuccess)
        return kIOReturnError;
    if (readEC(kEcEventsHigh, &high) != kIOReturnSuccess)
        return kIOReturnError;

    UInt16 events = static_cast<UInt16>((high << 8) | low);
    // The touchpad and radio steps leave their last EC read here for the next one.
    UInt64 status = 0;
    for (UInt32 bit = 1; bit <= 0x8000; bit <<= 1) {
        if (events & bit)
            handleEventBit(static_cast<UInt16>(bit), &status);
    }
    return kIOReturnSuccess;
}

void Marvane::handleEventBit(UInt16 bit, UInt64 *status)
{
    switch (bit) {
    case kEventFanKey:
        handleFanKey();
        break;
    case kEventBatteryKey:
        handleBatteryKey();
        break;
    case kEventBrightness:
        repeatBrightnessStepsUp();
        break;
    case kEventTouchpadKey:
        handleTouchpadKey(status);
        break;
    case kEventSilent:
        break;
    case kEventVideoMirrorKey:
        sendKey(kVideoMirrorKeyCode);
        break;
    case kEventRadioKey:
        handleRadioKey(status);
        break;
    default:
        IOLog(kLogUnknownEvent, getName(), bit);
        break;
    }
}

void Marvane::handleFanKey()
{
    // With the flag, a G/Z series notebook steps its fan mode on every second fan key.
    if ((dualFunctionKeysConfig & kDualFanKey) && fanKeyToggle == 1 && notebookModel == 0)
        setDeviceState(kDeviceFanMode, 1, "FAN");
    fanKeyToggle = fanKeyToggle ? 0 : 1;
}

void Marvane::handleBatteryKey()
{
    if (!(dualFunctionKeysConfig & kDualBatteryKey))
        return;

    // Only a notebook whose conservation switch is SBMC can tell the current state (GBMD).
    bool query = acpiDevice->validateObject(kConservationSetMethod) != kIOReturnSuccess &&
                 acpiDevice->validateObject(kConservationSwitchMethod) == kIOReturnSuccess &&
                 acpiDevice->validateObject(kConservationStateMethod) == kIOReturnSuccess;
    if (query) {
        UInt64 mode = 0xffffffffffffffffULL;
        if (acpiDevice->evaluateInteger(kConservationStateMethod, &mode, 0, 0, 0) != kIOReturnSuccess) {
            IOLog(kLogConservationStateUnread, getName());
            return;
        }
        bool found = (mode & kGbmdConservationOn) != 0;
        IOLog(kLogConservationState, getName(),
              batteryConservationMode ? "Enabled" : "Disabled", mode, found ? "Enabled" : "Disabled");
        batteryConservationMode = found ? 1 : 0;
    }

    batteryConservationMode = batteryConservationMode ? 0 : 1;
    setDeviceState(kDeviceBatteryConservation, batteryConservationMode, "Battery conservative mode");
}

void Marvane::handleTouchpadKey(UInt64 *status)
{
    // The EC's answers are not examined: a failed read keeps the status of the last one.
    readEC(kEcTouchpadState, status);
    IOLog(kLogTouchpadStatus, getName(), *status ? "Enabled" : "Disabled", *status);

    touchpadEnabled = touchpadEnabled ? 0 : 1;
    writeEC(kEcTouchpadSwitch, touchpadEnabled);
    readEC(kEcTouchpadState, status);

    // The EC did not take the switch: write the opposite of what it shows, once.
    if (*status != touchpadEnabled) {
        *status = *status == 0 ? 1 : 0;
        writeEC(kEcTouchpadSwitch, *status);
        readEC(kEcTouchpadState, status);
    }

    if (!(dualFunctionKeysConfig & kDualTouchpadFollowUp) || touchpadEnabled != 1 || *status != 1)
        return;
    if (notebookModel == 0) {
        hotKeyMode = hotKeyMode == kHotKeyModeEnabled ? kHotKeyModeDisabled : kHotKeyModeEnabled;
        toggleHotKeyMode();
    } else if (notebookModel == 1) {
        setDeviceState(kDeviceFanMode, 1, "FAN");
    }
}

void Marvane::handleRadioKey(UInt64 *status)
{
    // Each radio goes to the opposite of its own state; a failed read skips only that radio.
    if (getDeviceState(kEcBluetoothState, status) == kIOReturnSuccess)
        setDeviceState(kDeviceBluetooth, *status == 0 ? 1 : 0, "Bluetooth");
    if (getDeviceState(kEcWifiState, status) == kIOReturnSuccess)
        setDeviceState(kDeviceWifi, *status == 0 ? 1 : 0, "WiFi");
}
