// The diagnostic dump of the notebook's device states.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "ec/EcRegisters.h"

struct StatusLine {
    UInt8 reg;
    const char *label;
    bool isSwitch;  // printed as On/Off and the value, else the value alone
};

static const StatusLine kStatusLines[] = {
    {kEcBluetoothState, "Bluetooth status", true},
    {kEcWifiState, "WiFi status", true},
    {kEcTouchpadState, "Touchpad status", true},
    {kEcCameraState, "Camera status", true},
    {kEc3gState, "3G status", true},
    {kEcBacklightState, "Backlight status", true},
    {kEcFanMode, "Fan Mode", false},
    {kEcBrightnessMax, "Brightness max", false},
    {kEcBrightnessNow, "Brightness now", false},
};

void Marvane::checkStatusForAll()
{
    for (const StatusLine &line : kStatusLines) {
        // A failed read leaves all ones in the value, after readEC's own failure line.
        UInt64 value = 0xffffffffffffffffULL;
        readEC(line.reg, &value);
        if (line.isSwitch)
            IOLog(kLogDumpSwitch, getName(), line.label, value ? "On" : "Off", value);
        else
            IOLog(kLogDumpValue, getName(), line.label, value);
    }
}
