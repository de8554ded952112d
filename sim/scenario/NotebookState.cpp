#include "sim/scenario/NotebookState.h"

#include "sim/machine/Notebook.h"
#include "sim/scenario/Transcript.h"
#include "sim/text/Hex.h"

#include "Marvane.h"
#include "ec/DeviceControl.h"

#include <host/Contexts.h>
#include <host/WorkLoops.h>

#include <algorithm>

namespace sim {

namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }

// "wifi on (EC 20 0x1)": what the driver would read back from the state register.
std::string ecSwitch(const Notebook &notebook, const char *name, uint8_t reg)
{
    uint8_t value = notebook.ec.reg(reg);
    return std::string(name) + " " + onOff(value != 0) + " (EC " + std::to_string(reg) + " " + hex(value) + ")";
}

std::string fan(const Notebook &notebook, bool ownTables)
{
    uint8_t mode = notebook.ec.reg(kEcFanMode);
    uint8_t fanSwitch = notebook.ec.reg(kEcFanSwitch);
    std::string text = "fan mode " + std::to_string(mode) + " (EC " + std::to_string(kEcFanMode) + "), switch " +
                       onOff(fanSwitch != 0) + " (EC " + std::to_string(kEcFanSwitch) + " " + hex(fanSwitch) + ")";
    if (!ownTables)
        text += std::string(", automatic control ") + (notebook.firmware.autoFanControl() ? "enabled" : "disabled");
    return text;
}

std::string hotkeyMode(uint64_t mode)
{
    if (mode == kHotKeyModeEnabled)
        return "hotkey mode enabled (SALS 14)";
    if (mode == kHotKeyModeDisabled)
        return "hotkey mode disabled (SALS 15)";
    return "hotkey mode never set (no SALS yet)";
}

const char *parametersFault(ParametersFault fault)
{
    switch (fault) {
    case ParametersFault::None:
        break;
    case ParametersFault::Missing:
        return ", the display has no \"IODisplayParameters\"";
    case ParametersFault::NotDictionary:
        return ", the display's \"IODisplayParameters\" is no dictionary";
    case ParametersFault::BrightnessMissing:
        return ", the display has no \"brightness\" parameter";
    case ParametersFault::BrightnessNotDictionary:
        return ", the display's \"brightness\" is no dictionary";
    case ParametersFault::ValueMissing:
        return ", the display's brightness has no \"value\"";
    case ParametersFault::ValueNotNumber:
        return ", the display's brightness \"value\" is no number";
    }
    return "";
}

std::string panel(const Machine &machine)
{
    const std::vector<Gpu> &layout = machine.layout();
    bool display = std::any_of(layout.begin(), layout.end(),
                               [](const Gpu &gpu) { return gpu.display != Gpu::Display::None; });
    std::string text = "panel " + std::to_string(machine.panelValue());
    if (!display)
        return text + ", no display entry";
    return text + parametersFault(machine.parametersFault());
}

std::string timer(const Notebook &notebook)
{
    Marvane *driver = notebook.driver();
    if (!driver)
        return "no timer pending: the driver is not loaded";
    if (!driver->brightnessTimer || !host::timerArmed(driver->brightnessTimer))
        return "no timer pending";
    return "timer brightnessTimer due at " + Transcript::time(host::timerDeadline(driver->brightnessTimer));
}

} // namespace

std::vector<std::string> describeNotebookState(const Notebook &notebook, bool ownTables)
{
    std::vector<std::string> lines = {
        ecSwitch(notebook, "wifi", kEcWifiState),
        ecSwitch(notebook, "bluetooth", kEcBluetoothState),
        ecSwitch(notebook, "touchpad", kEcTouchpadState),
        fan(notebook, ownTables),
    };
    if (ownTables) {
        lines.push_back("battery conservation and hotkey mode: kept by the notebook's own tables");
    } else {
        lines.push_back("battery conservation " + onOff(notebook.firmware.conservation()));
        lines.push_back(hotkeyMode(notebook.firmware.hotkeyMode()));
    }
    lines.push_back(panel(notebook.machine));
    if (!ownTables && notebook.powerSource == Notebook::Route::OwnDevice)
        lines.push_back(std::string("power source ") + (notebook.acAdapter.onAc() ? "AC (" : "battery (") +
                        kModelAcAdapter + "._PSR answers " + (notebook.acAdapter.onAc() ? "1)" : "0)"));
    lines.push_back(timer(notebook));
    lines.push_back("time " + Transcript::time(host::nowMicros()));
    return lines;
}

} // namespace sim
