#include "sim/scenario/FirmwareInspection.h"

#include "ec/VpcMethods.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/KeyQueries.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/firmware/NotebookFirmware.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/patch/PatchLimits.h"
#include "sim/scenario/OwnTables.h"
#include "sim/scenario/Transcript.h"
#include "sim/text/Hex.h"
#include "sim/text/Joined.h"

#include <host/Contexts.h>
#include <host/Log.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace sim {

namespace {


std::string namesOrNone(const std::vector<std::string> &names) { return names.empty() ? "none" : joined(names, " "); }

class Routes {
public:
    explicit Routes(AcpiExecFirmware &tables) : tables_(tables) {}

    bool has(const char *method) { return tables_.hasObject(method); }

    std::string radio(const char *method, int reg) {
        return has(method) ? std::string("method ") + method
                           : "EC register " + std::to_string(reg) + " (no " + method + ")";
    }
    std::string battery() {
        if (has(kConservationSetMethod))
            return "method SBCM";
        if (!has(kConservationSwitchMethod))
            return "none (no SBCM or SBMC)";
        return has(kConservationStateMethod) ? "method SBMC; the battery key reads the state from GBMD first"
                           : "method SBMC; the battery key toggles the driver's own state (no GBMD)";
    }
    std::string hotkeyMode() { return has(kHotkeyModeMethod) ? "method SALS" : "none (no SALS)"; }
    std::string fanAutoControl() {
        return has(kFanControlMethod) ? "method SFCM, in the fan-mode cycle"
                           : "none (no SFCM): the fan-mode cycle only switches the fan, EC register 34";
    }

private:
    AcpiExecFirmware &tables_;
};

bool reportsTrouble(const std::string &line) {
    for (const char *word : {"Timeout", "Failed", "Error"})
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

// What one step of the driver's run left: its log lines and whether a key reached the OS.
struct Seen {
    std::vector<std::string> lines;
    bool keys = false;
    std::string dropped;  // which macOS versions drop a key that the driver sent, if any did

    std::string trouble() const {
        for (const std::string &line : lines)
            if (reportsTrouble(line))
                return line;
        return "";
    }
    bool has(const std::string &text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        });
    }
};

// A key the driver handles: its event bit, or 0 for one that notifies `code` itself.
// `presses`: the fan key steps on every second one. `visible`: the driver logs a line or
// the OS sees a key for it here (the mirror key's code and the brightness event's steps
// depend on the OS's keymap and the panel); `methods`, whose missing value explains a failure.
// `patchedBy`: the ACPI patch makes it reach the driver through queries of that effect.
struct Key {
    const char *feature;
    const char *name;
    uint16_t event;
    uint32_t code;
    int presses;
    bool visible;
    std::vector<const char *> methods;
    std::optional<QueryEffect> patchedBy;
};

const Key kKeys[] = {
    {"radio key", "radio", kEventRadioKey, 0, 1, true, {}, {}},
    {"touchpad key", "touchpad", kEventTouchpadKey, 0, 1, true, {}, {}},
    {"fan key", "fan", kEventFanKey, 0, 2, true, {kFanControlMethod}, {}},
    {"battery key", "conservation", kEventBatteryKey, 0, 1, true,
     {kConservationStateMethod, kConservationSetMethod, kConservationSwitchMethod}, {}},
    {"brightness down", "brightness-down", 0, kNotifyBrightnessDown, 1, true, {}, QueryEffect::LowersPanel},
    {"brightness up", "brightness-up", 0, kNotifyBrightnessUp, 1, true, {}, QueryEffect::RaisesPanel},
    {"brightness event", "brightness", kEventBrightness, 0, 1, false, {}, {}},
    {"video mirror key", "mirror", kEventVideoMirrorKey, 0, 1, false, {}, {}},
    {"dimming on AC power", "power-ac", 0, kNotifyPowerSourceAc, 1, true, {}, QueryEffect::NotifiesAcAdapter},
    {"dimming on battery", "power-battery", 0, kNotifyPowerSourceBattery, 1, true, {}, QueryEffect::NotifiesAcAdapter},
};

// The queries that the patch would make reach the driver for `key`, as "\_SB...._Q12 notifies
// DD1F with 0x86"; empty where the patch does nothing for it.
std::string patchableQueries(const EcQueryFinding &queries, const Key &key) {
    if (!key.patchedBy)
        return "";
    std::string found;
    for (const PatchedQuery &query : describePatch(queries).queries)
        if (query.effect == *key.patchedBy)
            found += (found.empty() ? "" : ", ") + query.path;
    return found;
}

// A boot setting: the log line of its success, and the methods whose missing value fails it.
struct BootSetting {
    const char *feature;
    const char *done;
    const char *failed;
    std::vector<const char *> methods;
};

const BootSetting kBootSettings[] = {
    {"WiFi at boot", "WiFi device", "Failed to set WiFi", {kWifiMethod}},
    {"Bluetooth at boot", "Bluetooth device", "Failed to set Bluetooth", {kBluetoothMethod}},
    {"battery conservation at boot", "Battery conservation mode", "conservation mode",
     {kConservationSetMethod, kConservationSwitchMethod}},
    {"hotkey mode at boot", "Hotkey mode", "Hotkey mode", {kHotkeyModeMethod}},
};

// The driver on the tables, with the Preferences that make it act on every key, over an EC
// that holds only what the tables' initialisation wrote.
class DriverRun {
public:
    DriverRun(AcpiExecFirmware &tables, const EcQueryFinding &queries, bool patched, MacosVersion macos)
        : tables_(tables), queries_(queries), patched_(patched), limits_(patchLimits(queries)),
          notebook_(notebookOnTables(tables)) {
        notebook_->macos.setVersion(macos);
        notebook_->macos.setDropObserver(
            [this](const host::KeyboardEvent &event) { dropped_ = MacosKeyHandling::droppedBy(event); });
        notebook_->setPreference("DualFunctionKeysConfig", 6ull);
        notebook_->setPreference("DimBacklightOnAC/DC", true);
        notebook_->keyboardListener = [this](const host::KeyboardEvent &) { keys_ = true; };
        // The dimming on a change of power source shows only on the panel.
        notebook_->machine.setPanelObserver([this](unsigned) { keys_ = true; });
    }
    ~DriverRun() {
        notebook_->keyboardListener = {};
        notebook_->macos.setDropObserver({});
        notebook_->machine.setPanelObserver({});
    }

    Seen boot() {
        notebook_->load();
        host::runUntilIdle();
        started_ = notebook_->driver() != nullptr;
        return take();
    }
    bool started() const { return started_; }

    VerdictRow press(const Key &key, const std::map<std::string, bool> &noValue) {
        VerdictRow row{key.feature, patched_ && key.patchedBy ? VerdictRow::Outcome::WorksWithPatch
                                                              : VerdictRow::Outcome::Works, ""};
        std::string patchable = patchableQueries(queries_, key);
        std::string limits = key.patchedBy ? limitsOf(limits_, *key.patchedBy) : "";
        // Without the patch: what it would do. With it installed, a query it made that still
        // does not reach the driver is said as such, with what stops it here.
        auto needsPatch = [&](const std::string &why) {
            if (patched_)
                return VerdictRow{key.feature, VerdictRow::Outcome::NeverReaches,
                                  why + (limits.empty() ? "" : "; " + limits)};
            return VerdictRow{key.feature, VerdictRow::Outcome::NeedsPatch,
                              why + "; the ACPI patch (marvane-sim patch) makes " + patchable + " tell the driver" +
                                  (limits.empty() ? "" : ", though that cannot be shown here: " + limits)};
        };
        KeyRoute route = ownKeyRoute(queries_, key.event, key.code);
        if (!route.query && !patchable.empty())
            return needsPatch(route.why);
        if (!route.query)
            return {key.feature, VerdictRow::Outcome::NeverReaches, route.why + (limits.empty() ? "" : "; " + limits)};
        // The notebook starts on AC power: it is plugged in once it has run on battery.
        if (key.code == kNotifyPowerSourceAc) {
            pressOwnKey(*notebook_, tables_, queries_, "power-battery", 0, kNotifyPowerSourceBattery);
            host::runUntilIdle();
            take();
        }
        for (int i = 0; i < key.presses; ++i) {
            // As an owner presses keys: further apart than the 100 ms within which the keyboard
            // drops a key after the one before (the mirror key's code after the start's).
            host::advance(kPressesApartMicros);
            pressOwnKey(*notebook_, tables_, queries_, key.name, key.event, key.code);
            host::runUntilIdle();
        }
        Seen seen = take();
        std::string trouble = seen.trouble();
        // A change of power source shows only on the panel: a failure line without it is no dimming.
        bool panelMoved = isPowerSource(key.code) && seen.keys;
        if (!trouble.empty() && (panelMoved || !isPowerSource(key.code)))
            return {key.feature, VerdictRow::Outcome::WorksWithFailureLine, failureReason(trouble, noValue, key.methods)};
        if (!seen.dropped.empty())
            return {key.feature, VerdictRow::Outcome::DroppedByOs, "the driver sends it; " + seen.dropped};
        bool acted = isPowerSource(key.code) ? panelMoved
                                             : !key.visible || seen.keys ||
                                                   std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string &line) {
                                                       return line.find("Unknown event") == std::string::npos;
                                                   });
        if (!acted && !patchable.empty())
            return needsPatch(route.query->path + " notifies " +
                              (isPowerSource(key.code) ? queries_.acAdapter : std::string("other devices")) +
                              ", which the driver does not hear");
        if (!acted)
            row = {key.feature, VerdictRow::Outcome::NeverReaches, unheardWhy(key, *route.query, trouble)};
        return row;
    }

    // Why the driver did nothing for a key whose query ran; `trouble`, the failure line it logged.
    std::string unheardWhy(const Key &key, const EcQuery &query, const std::string &trouble) const {
        if (key.event)
            return "the query notifies the VPC device, but the event word the driver reads lacks bit " + hex(key.event);
        if (isPowerSource(key.code)) {
            std::string heard = query.path + " notifies " + queries_.acAdapter + " with " +
                                hex(kNotifyPowerSourceChanged) + ", which the driver hears, but ";
            if (!queries_.powerSourceFailure.empty())
                return heard + queries_.acAdapter + "._PSR aborts with " + queries_.powerSourceFailure +
                       " under the interpreter, so it cannot tell AC from battery";
            if (!trouble.empty())
                return heard + "its _PSR fails when the driver reads it: the kernel log shows \"" + trouble + "\"";
            return heard + "its _PSR answers the same on AC and on battery here";
        }
        uint32_t step = key.code == kNotifyBrightnessUp ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown;
        for (const DeviceNotification &sent : query.notifications)
            if (sent.code == step && sent.device != queries_.vpcDevice)
                return query.path + " notifies " + sent.device + " with " + hex(step) +
                       ", which the driver hears, but the OS sees no key";
        return "the driver hears " + hex(key.code) + " but the OS sees no key";
    }

    static std::string failureReason(const std::string &line, const std::map<std::string, bool> &noValue,
                                     const std::vector<const char *> &methods = {}) {
        std::string why = "the kernel log shows \"" + line + "\"";
        for (const char *method : methods)
            if (auto found = noValue.find(method); found != noValue.end())
                return why + ": " + method + " returns no value on this notebook" +
                       (found->second ? ", though the EC takes the setting" : ", and its AML changes no EC register");
        return why;
    }

    void unload() {
        notebook_->unload();
        host::clearLog();
    }

private:
    static constexpr uint64_t kPressesApartMicros = 100000;

    Seen take() {
        Seen seen{host::logLines(), keys_, dropped_};
        host::clearLog();
        keys_ = false;
        dropped_.clear();
        return seen;
    }

    AcpiExecFirmware &tables_;
    const EcQueryFinding &queries_;
    bool patched_;
    std::vector<PatchLimit> limits_;
    std::unique_ptr<Notebook> notebook_;
    bool keys_ = false;
    std::string dropped_;
    bool started_ = false;
};

std::string modelOf(const Seen &boot) {
    const std::string model = "Notebook model is";
    for (const std::string &line : boot.lines)
        if (line.find(model) != std::string::npos)
            return line.substr(line.find(model) + model.size() + 1);
    return "";
}

VerdictRow bootRow(const BootSetting &setting, const Seen &boot, const std::map<std::string, bool> &noValue) {
    for (const std::string &line : boot.lines)
        if (reportsTrouble(line) && line.find(setting.failed) != std::string::npos)
            return {setting.feature, VerdictRow::Outcome::WorksWithFailureLine,
                    DriverRun::failureReason(line, noValue, setting.methods)};
    if (boot.has(setting.done))
        return {setting.feature, VerdictRow::Outcome::Works, ""};
    return {setting.feature, VerdictRow::Outcome::NeverReaches, "the driver's start logs no line of it"};
}

const char *outcomeName(VerdictRow::Outcome outcome) {
    switch (outcome) {
    case VerdictRow::Outcome::Works:
        return "works";
    case VerdictRow::Outcome::WorksWithFailureLine:
        return "works, with a failure line";
    case VerdictRow::Outcome::NeverReaches:
        return "never reaches the driver";
    case VerdictRow::Outcome::NeedsPatch:
        return "needs the ACPI patch";
    case VerdictRow::Outcome::WorksWithPatch:
        return "works with the patch";
    case VerdictRow::Outcome::DroppedByOs:
        return "dropped by the OS";
    }
    return "";
}

} // namespace

FirmwareInspection inspectFirmware(const std::filesystem::path &dump, const std::filesystem::path &patchFolder,
                                   MacosVersion macos, OsiAnswers osi) {
    std::optional<PatchedTables> patched;
    if (!patchFolder.empty())
        patched.emplace(dump, patchFolder);
    AcpiExecFirmware tables(patched ? patched->dump() : dump, osi);
    Routes routes(tables);
    FirmwareInspection inspection;
    std::vector<std::string> &report = inspection.report;

    std::vector<std::string> present, absent;
    for (const std::string &method : NotebookFirmware::methodNames())
        (routes.has(method.c_str()) ? present : absent).push_back(method);
    report = {
        "VPC device: " + tables.devicePath(),
        "methods present: " + namesOrNone(present),
        "methods absent: " + namesOrNone(absent),
        "WiFi: " + routes.radio(kWifiMethod, 21),
        "Bluetooth: " + routes.radio(kBluetoothMethod, 23),
        "battery conservation: " + routes.battery(),
        "hotkey mode: " + routes.hotkeyMode(),
        "fan auto control: " + routes.fanAutoControl(),
    };
    if (!tables.deviceChoice().empty())
        report.insert(report.begin() + 1, tables.deviceChoice());

    EcQueryFinding queries = probeEcQueries(tables);
    std::vector<std::string> senders;
    for (const EcQuery &query : queries.queries) {
        std::vector<uint32_t> codes = query.codesTo(queries.vpcDevice);
        if (std::find(codes.begin(), codes.end(), kNotifyHotkey) != codes.end())
            senders.push_back(query.path + (query.events ? " (event " + hex(query.events) + ")" : ""));
    }
    report.push_back(senders.empty() ? "hotkey notification: none found in the EC's query methods"
                                     : "hotkey notification: " + hex(kNotifyHotkey) + " from " + namesOrNone(senders));
    report.push_back(queries.eventWordInEcMemory ? "event word: VPCR reads EC registers 16 and 26"
                                                 : "event word: in the AML's own names, set by its queries");
    report.push_back("display outputs: " + namesOrNone(queries.displays) +
                     (queries.displays.empty() ? "" : " (the driver hears their brightness steps, 0x86 and 0x87)"));
    report.push_back(queries.acAdapter.empty() ? "AC adapter: none"
                                               : "AC adapter: " + queries.acAdapter +
                                                     " (the driver hears its 0x80 and reads its _PSR)");

    if (patched)
        report.push_back("ACPI patch: installed from " + patchFolder.string());
    DriverRun run(tables, queries, patched.has_value(), macos);
    Seen boot = run.boot();
    if (!routes.has(kSeriesMethod))
        report.push_back("notebook series: 0, the default (no GNBM)");
    else
        report.push_back("notebook series: from GNBM" + (modelOf(boot).empty() ? "" : ": " + modelOf(boot)));
    if (!run.started())
        report.push_back("boot: the driver did not start");
    std::vector<std::string> trouble;
    for (const std::string &line : boot.lines)
        if (reportsTrouble(line))
            trouble.push_back(line);
    if (trouble.empty())
        report.push_back("boot: no time-out or failure line");
    for (const std::string &line : trouble)
        report.push_back("boot: " + line);

    std::map<std::string, bool> noValue = tables.methodsWithoutValue();
    for (const BootSetting &setting : kBootSettings)
        inspection.verdict.push_back(bootRow(setting, boot, noValue));
    for (const Key &key : kKeys)
        inspection.verdict.push_back(run.started() ? run.press(key, tables.methodsWithoutValue())
                                                   : VerdictRow{key.feature, VerdictRow::Outcome::NeverReaches,
                                                                "the driver did not start"});
    run.unload();
    noValue = tables.methodsWithoutValue();
    for (const std::string &method : NotebookFirmware::methodNames())
        if (auto found = noValue.find(method); found != noValue.end())
            report.push_back(method + " returns no value: the kernel's integer evaluation fails" +
                             (found->second ? ", though the EC gets the command" : "; its AML changes no EC register"));
    if (!tables.failure().empty())
        throw FirmwareError(tables.failure());
    return inspection;
}

std::vector<std::string> inspectionText(const FirmwareInspection &inspection) {
    std::vector<std::string> lines = inspection.report;
    size_t width = 0;
    for (const VerdictRow &row : inspection.verdict)
        width = std::max(width, row.feature.size());
    lines.push_back("verdict:");
    for (const VerdictRow &row : inspection.verdict) {
        std::string line = "  " + row.feature + std::string(width + 2 - row.feature.size(), ' ') + outcomeName(row.outcome);
        lines.push_back(row.why.empty() ? line : line + ": " + row.why);
    }
    return lines;
}

std::string inspectionJson(const FirmwareInspection &inspection) {
    std::string json = "{\"report\":[";
    for (size_t i = 0; i < inspection.report.size(); ++i)
        json += (i ? "," : "") + jsonString(inspection.report[i]);
    json += "],\"verdict\":[";
    for (size_t i = 0; i < inspection.verdict.size(); ++i) {
        const VerdictRow &row = inspection.verdict[i];
        json += std::string(i ? "," : "") + "{\"feature\":" + jsonString(row.feature) +
                ",\"outcome\":" + jsonString(outcomeName(row.outcome)) + ",\"why\":" + jsonString(row.why) + "}";
    }
    return json + "]}";
}

} // namespace sim
