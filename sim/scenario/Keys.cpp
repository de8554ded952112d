#include "sim/scenario/Keys.h"

#include "core/HotkeyNotifications.h"
#include "ec/VpcMethods.h"
#include "sim/scenario/OwnTables.h"

#include <algorithm>

namespace sim {

const std::vector<Key> &notebookKeys() {
    static const std::vector<Key> keys = {
        {"radio", "radio key", kEventRadioKey, 0, "the driver switches Bluetooth and WiFi each to the opposite",
         KeyEffect::RadiosSwitched, 1},
        {"touchpad", "touchpad key", kEventTouchpadKey, 0, "the driver switches the touchpad to the opposite",
         KeyEffect::TouchpadSwitched, 1},
        {"fan", "fan key", kEventFanKey, 0, "with DualFunctionKeysConfig bit 0x4, every second press steps the fan mode",
         KeyEffect::FanSwitched, 2, {kFanControlMethod}},
        {"conservation", "battery key", kEventBatteryKey, 0,
         "with DualFunctionKeysConfig bit 0x2, battery conservation toggles", KeyEffect::ConservationSet, 1,
         {kConservationStateMethod, kConservationSetMethod, kConservationSwitchMethod}},
        {"brightness-down", "brightness down", 0, kNotifyBrightnessDown, "the driver steps the panel down",
         KeyEffect::OsSeesKey, 1, {}, QueryEffect::LowersPanel},
        {"brightness-up", "brightness up", 0, kNotifyBrightnessUp, "the driver steps the panel up", KeyEffect::OsSeesKey,
         1, {}, QueryEffect::RaisesPanel},
        {"brightness", "brightness event", kEventBrightness, 0,
         "the driver goes on with the brightness-up steps still to send", KeyEffect::EventWordRead, 1},
        {"mirror", "video mirror key", kEventVideoMirrorKey, 0, "the driver sends the display-mirror key",
         KeyEffect::OsSeesKey, 1},
        {"power-ac", "dimming on AC power", 0, kNotifyPowerSourceAc,
         "on AC power: with DimBacklightOnAC/DC the driver raises the panel", KeyEffect::PanelRose, 1, {},
         QueryEffect::NotifiesAcAdapter},
        {"power-battery", "dimming on battery", 0, kNotifyPowerSourceBattery,
         "on battery: with DimBacklightOnAC/DC the driver dims the panel", KeyEffect::PanelFell, 1, {},
         QueryEffect::NotifiesAcAdapter},
    };
    return keys;
}

const Key *findKey(const std::string &name) {
    const std::vector<Key> &keys = notebookKeys();
    auto key = std::find_if(keys.begin(), keys.end(), [&](const Key &k) { return name == k.name; });
    return key == keys.end() ? nullptr : &*key;
}

std::vector<std::string> pressKeys(Notebook &notebook, const OwnFirmware *own, const std::vector<const Key *> &keys) {
    std::vector<std::string> told;
    if (own) {
        for (const Key *key : keys)
            told.push_back(pressOwnKey(notebook, own->tables, own->queries, key->name, key->event, key->code));
        return told;
    }
    uint16_t events = 0;
    for (const Key *key : keys)
        events |= key->event;
    bool eventsSent = false;
    for (const Key *key : keys) {
        if (!key->event) {
            told.push_back(std::string(key->name) + " sends " +
                           (isPowerSource(key->code) ? notebook.changePowerSource(key->code == kNotifyPowerSourceAc)
                                                     : notebook.brightnessKey(key->code == kNotifyBrightnessUp)));
        } else if (!eventsSent) {
            notebook.ec.raiseEvents(events);
            notebook.notify(kNotifyHotkey);
            eventsSent = true;
        }
    }
    return told;
}

} // namespace sim
