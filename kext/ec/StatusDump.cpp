// The diagnostic dump of the notebook's device states.
#include "Marvane.h"
#include "ec/EcRegisters.h"

struct StatusLine {
    UInt8 reg;
    const char *label;
    bool isSwitch;  // printed as On/Off and the value, else the value alone
};

static const StatusLine kStatusLines[] = {
    {kECBluetoothState, "Bluetooth status", true},
    {kECWiFiState, "WiFi status", true},
    {kECTouchpadState, "Touchpad status", true},
    {kECCameraState, "Camera status", true},
    {kEC3GState, "3G status", true},
    {kECBacklightState, "Backlight status", true},
    {kECFanMode, "Fan Mode", false},
    {kECBrightnessMax, "Brightness max", false},
    {kECBrightnessNow, "Brightness now", false},
};

void Marvane::checkStatusForAll()
{
    for (const StatusLine &line : kStatusLines) {
        // A failed read leaves all ones in the value, after readEC's own failure line.
        UInt64 value = 0xffffffffffffffffULL;
        readEC(line.reg, &value);
        if (line.isSwitch)
            IOLog("%s: %s %s (0x%llx)\n", getName(), line.label, value ? "On" : "Off", value);
        else
            IOLog("%s: %s 0x%llx\n", getName(), line.label, value);
    }
}
