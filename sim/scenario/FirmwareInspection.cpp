#include "sim/scenario/FirmwareInspection.h"

#include "core/LogMessages.h"
#include "ec/EcRegisters.h"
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
#include "sim/scenario/Keys.h"
#include "sim/scenario/OwnTables.h"
#include "sim/scenario/Printable.h"
#include "sim/scenario/RunEvents.h"
#include "sim/scenario/Transcript.h"
#include "sim/text/DriverLog.h"
#include "sim/text/Hex.h"
#include "sim/text/Joined.h"

#include <host/Contexts.h>
#include <host/Log.h>

#include <algorithm>
#include <cstring>
#include <map>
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

// Whether the run's events show the driver doing what it does for the key.
bool acted(const Key &key, const RunEvents &seen) {
    switch (key.shows) {
    case KeyEffect::RadiosSwitched:
        return seen.evaluated(kWifiMethod) || seen.evaluated(kBluetoothMethod) || seen.ecWritten(kEcWifiSwitch) ||
               seen.ecWritten(kEcBluetoothSwitch);
    case KeyEffect::TouchpadSwitched:
        return seen.ecWritten(kEcTouchpadSwitch);
    case KeyEffect::FanSwitched:
        return seen.ecWritten(kEcFanSwitch) || seen.evaluated(kFanControlMethod);
    case KeyEffect::ConservationSet:
        return seen.evaluated(kConservationSetMethod) || seen.evaluated(kConservationSwitchMethod);
    case KeyEffect::EventWordRead:
        return seen.eventWordHeld(key.event);
    case KeyEffect::OsSeesKey:
        return seen.keys || !seen.dropped.empty();
    case KeyEffect::PanelRose:
        return seen.panelRose();
    case KeyEffect::PanelFell:
        return seen.panelFell();
    }
    return false;
}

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

// Where the queries that the EC raises for a change of power source also set event bits, the
// driver takes them for the keys of those bits: plugging in the charger or pulling it presses them.
std::optional<VerdictRow> chargerRow(const EcQueryFinding &queries) {
    uint16_t bits = queries.chargerEvents();
    if (!bits)
        return std::nullopt;
    std::vector<std::string> setters, keys;
    for (const EcQuery &query : queries.queries)
        if (query.notifiesAdapter && query.events)
            setters.push_back(query.path + " sets " + hex(query.events));
    for (const Key &key : notebookKeys())
        if (key.event & bits)
            keys.push_back("the " + std::string(key.feature));
    return VerdictRow{"plugging in the charger", VerdictRow::Outcome::PressesKeys,
                      joined(setters, ", ") + ", which the driver reads as " +
                          (keys.empty() ? "no key of its own" : joined(keys, " and "))};
}

// A boot setting: the method whose validation begins it, the methods that carry it, the EC
// register that it writes where they are absent (0 for none), and its failure lines.
struct BootSetting {
    const char *feature;
    const char *begins;
    std::vector<const char *> methods;
    uint8_t reg;
    std::vector<const char *> failures;
};

const BootSetting kBootSettings[] = {
    {"WiFi at boot", kWifiMethod, {kWifiMethod}, kEcWifiSwitch, {kLogRadioToggleFailed, kLogDeviceSetFailed}},
    {"Bluetooth at boot", kBluetoothMethod, {kBluetoothMethod}, kEcBluetoothSwitch,
     {kLogRadioToggleFailed, kLogDeviceSetFailed}},
    {"battery conservation at boot", kConservationSetMethod, {kConservationSetMethod, kConservationSwitchMethod}, 0,
     {kLogConservationSbcmFailed, kLogConservationSbmcFailed}},
    {"hotkey mode at boot", kHotkeyModeMethod, {kHotkeyModeMethod}, 0, {kLogHotkeyModeFailed}},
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
            [this](const host::KeyboardEvent &event) { seen_.dropped = MacosKeyHandling::droppedBy(event); });
        notebook_->setPreference("DualFunctionKeysConfig", 6ull);
        notebook_->setPreference("DimBacklightOnAC/DC", true);
        notebook_->keyboardListener = [this](const host::KeyboardEvent &) { seen_.keys = true; };
        notebook_->machine.setPanelObserver([this](unsigned value) { seen_.panel.push_back(value); });
        notebook_->setAcpiObserver([this](const AcpiCall &call) { seen_.happened.push_back({call, ""}); });
        host::setLogObserver([this](const std::string &line) { seen_.happened.push_back({std::nullopt, line}); });
        // What the run does is heard as it happens, and kept only a step long.
        notebook_->setRecording(false);
        take();
    }
    ~DriverRun() {
        notebook_->keyboardListener = {};
        notebook_->macos.setDropObserver({});
        notebook_->machine.setPanelObserver({});
        notebook_->setAcpiObserver({});
        host::setLogObserver({});
        // The log is the host's: it keeps its lines again, as for a new notebook.
        host::keepLogLines(true);
    }

    RunEvents boot() {
        notebook_->load();
        host::runUntilIdle();
        started_ = notebook_->driver() != nullptr;
        return take();
    }
    bool started() const { return started_; }

    VerdictRow press(const Key &key, const std::map<std::string, bool> &noValue) {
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
        if (std::optional<VerdictRow> twoWay = steppingEitherWay(key, route))
            return *twoWay;
        if (!route.query && !patchable.empty())
            return needsPatch(route.why);
        if (!route.query)
            return {key.feature, VerdictRow::Outcome::NeverReaches, route.why + (limits.empty() ? "" : "; " + limits)};
        RunEvents seen = pressed(key);
        if (std::optional<VerdictRow> row = rowOf(key, seen, noValue))
            return *row;
        if (!patchable.empty())
            return needsPatch(route.query->path + " notifies " +
                              (isPowerSource(key.code) ? queries_.acAdapter : std::string("other devices")) +
                              ", which the driver does not hear");
        return {key.feature, VerdictRow::Outcome::NeverReaches, unheardWhy(key, *route.query, seen)};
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
        take();
    }

private:
    static constexpr uint64_t kPressesApartMicros = 100000;

    RunEvents take() {
        RunEvents seen = std::move(seen_);
        seen_ = RunEvents{};
        seen_.panelBefore = notebook_->machine.panelValue();
        return seen;
    }

    // Presses the key as often as it takes; answers what the presses did.
    RunEvents pressed(const Key &key) {
        OwnFirmware own{tables_, queries_};
        // The notebook starts on AC power: it is plugged in once it has run on battery.
        if (key.code == kNotifyPowerSourceAc) {
            pressKeys(*notebook_, &own, {findKey("power-battery")});
            host::runUntilIdle();
            take();
        }
        for (int i = 0; i < key.presses; ++i) {
            // As an owner presses keys: further apart than the 100 ms within which the keyboard
            // drops a key after the one before (the mirror key's code after the start's).
            host::advance(kPressesApartMicros);
            pressKeys(*notebook_, &own, {&key});
            host::runUntilIdle();
        }
        return take();
    }

    // The row of a key whose events show the driver acting on it (or the OS dropping what it
    // sent), or hearing it and not acting; nothing where it did not hear it.
    std::optional<VerdictRow> rowOf(const Key &key, const RunEvents &seen, const std::map<std::string, bool> &noValue) const {
        bool done = acted(key, seen);
        std::string failure = seen.failure();
        if (done && !failure.empty())
            return VerdictRow{key.feature, VerdictRow::Outcome::WorksWithFailureLine,
                              failureReason(failure, noValue, key.methods)};
        if (!seen.dropped.empty())
            return VerdictRow{key.feature, VerdictRow::Outcome::DroppedByOs, "the driver sends it; " + seen.dropped};
        if (done)
            return VerdictRow{key.feature, patched_ && key.patchedBy ? VerdictRow::Outcome::WorksWithPatch
                                                                     : VerdictRow::Outcome::Works, ""};
        if (!failure.empty() && !isPowerSource(key.code))
            return VerdictRow{key.feature, VerdictRow::Outcome::Fails, failureReason(failure, noValue, key.methods)};
        if (key.event && seen.eventWordHeld(key.event))
            return VerdictRow{key.feature, VerdictRow::Outcome::Fails,
                              "the driver reads bit " + hex(key.event) + " but does nothing for it on this notebook"};
        return std::nullopt;
    }

    // A brightness key whose queries step the panel up in one branch of their AML and down in
    // another: which way a press goes depends on the state that decides, so they prove neither.
    // Not where the key's query steps one way only.
    std::optional<VerdictRow> steppingEitherWay(const Key &key, const KeyRoute &route) const {
        if (key.patchedBy != QueryEffect::RaisesPanel && key.patchedBy != QueryEffect::LowersPanel)
            return std::nullopt;
        uint32_t step = key.code == kNotifyBrightnessUp ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown;
        std::vector<std::string> twoWay;
        bool routeIsTwoWay = false;
        for (const EcQuery &query : queries_.queries) {
            bool holdsStep = std::any_of(query.amlSteps.begin(), query.amlSteps.end(),
                                         [&](const DeviceNotification &sent) { return sent.code == step; });
            if (query.stepDecidesOn.empty() || !holdsStep)
                continue;
            twoWay.push_back(query.path + " by " + query.stepDecidesOn);
            routeIsTwoWay = routeIsTwoWay || route.query == &query;
        }
        if (twoWay.empty() || (route.query && !routeIsTwoWay))
            return std::nullopt;
        return VerdictRow{key.feature, VerdictRow::Outcome::DependsOnState,
                          "the queries that could send it step the panel with 0x86 in one branch of their AML and "
                          "0x87 in another, by a state they read (" + joined(twoWay, "; ") +
                              "): which way a press steps depends on it"};
    }

    // Why the driver did nothing for a key whose query ran.
    std::string unheardWhy(const Key &key, const EcQuery &query, const RunEvents &seen) const {
        std::string failure = seen.failure();
        if (key.event)
            return "the query notifies the VPC device, but the event word the driver reads lacks bit " + hex(key.event);
        if (isPowerSource(key.code)) {
            std::string heard = query.path + " notifies " + queries_.acAdapter + " with " +
                                hex(kNotifyPowerSourceChanged) + ", which the driver hears, but ";
            if (!queries_.powerSourceFailure.empty())
                return heard + queries_.acAdapter + "._PSR aborts with " + queries_.powerSourceFailure +
                       " under the interpreter, so it cannot tell AC from battery";
            if (!failure.empty())
                return heard + "its _PSR fails when the driver reads it: the kernel log shows \"" + failure + "\"";
            if (!seen.panel.empty())
                return heard + "the panel went " + (key.code == kNotifyPowerSourceAc ? "down" : "up");
            return heard + "its _PSR answers the same on AC and on battery here";
        }
        uint32_t step = key.code == kNotifyBrightnessUp ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown;
        for (const DeviceNotification &sent : query.notifications)
            if (sent.code == step && sent.device != queries_.vpcDevice)
                return query.path + " notifies " + sent.device + " with " + hex(step) +
                       ", which the driver hears, but the OS sees no key";
        return "the driver hears " + hex(key.code) + " but the OS sees no key";
    }

    AcpiExecFirmware &tables_;
    const EcQueryFinding &queries_;
    bool patched_;
    std::vector<PatchLimit> limits_;
    std::unique_ptr<Notebook> notebook_;
    RunEvents seen_;
    bool started_ = false;
};

// The series' name in the driver's model line, or empty where it logged none.
std::string modelOf(const RunEvents &boot) {
    for (const std::string &line : boot.lines())
        for (const char *series : {kLogModelSeries0, kLogModelSeries1, kLogModelSeries2, kLogModelUnknown})
            if (matchLogFormat(std::string(kLogModelIs) + series, line))
                return std::string(series + 1, std::strlen(series) - 2);
    return "";
}

// A boot setting's row, from the part of the start that begins with its validation: whether
// the driver called a method that carries it or wrote its EC register, and its failure line.
VerdictRow bootRow(const BootSetting &setting, const RunEvents &boot, const std::map<std::string, bool> &noValue) {
    std::vector<const char *> others;
    for (const BootSetting &other : kBootSettings)
        if (other.begins != setting.begins)
            others.push_back(other.begins);
    RunEvents part = boot.between(setting.begins, others);
    bool done = std::any_of(setting.methods.begin(), setting.methods.end(),
                            [&](const char *method) { return part.evaluated(method); }) ||
                (setting.reg && part.ecWritten(setting.reg));
    std::string failure = part.lineOf(setting.failures);
    if (!failure.empty())
        return {setting.feature, done ? VerdictRow::Outcome::WorksWithFailureLine : VerdictRow::Outcome::Fails,
                DriverRun::failureReason(failure, noValue, setting.methods)};
    if (done)
        return {setting.feature, VerdictRow::Outcome::Works, ""};
    return {setting.feature, VerdictRow::Outcome::NeverReaches, "the driver's start does not set it here"};
}

const char *outcomeName(VerdictRow::Outcome outcome) {
    switch (outcome) {
    case VerdictRow::Outcome::Works:
        return "works";
    case VerdictRow::Outcome::WorksWithFailureLine:
        return "works, with a failure line";
    case VerdictRow::Outcome::Fails:
        return "fails";
    case VerdictRow::Outcome::NeverReaches:
        return "never reaches the driver";
    case VerdictRow::Outcome::DependsOnState:
        return "depends on the firmware's state";
    case VerdictRow::Outcome::NeedsPatch:
        return "needs the ACPI patch";
    case VerdictRow::Outcome::WorksWithPatch:
        return "works with the patch";
    case VerdictRow::Outcome::DroppedByOs:
        return "dropped by the OS";
    case VerdictRow::Outcome::PressesKeys:
        return "presses other keys";
    }
    return "";
}

// The report and the verdict with the tables' _OSI answering as `osi` says.
FirmwareInspection inspectUnder(const std::filesystem::path &dump, const std::filesystem::path &patchFolder,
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
    RunEvents boot = run.boot();
    if (!routes.has(kSeriesMethod))
        report.push_back("notebook series: 0, the default (no GNBM)");
    else
        report.push_back("notebook series: from GNBM" + (modelOf(boot).empty() ? "" : ": " + modelOf(boot)));
    if (!run.started())
        report.push_back("boot: the driver did not start");
    std::vector<std::string> failures;
    for (const std::string &line : boot.lines())
        if (isDriverFailure(line))
            failures.push_back(line);
    if (failures.empty())
        report.push_back("boot: no time-out or failure line");
    for (const std::string &line : failures)
        report.push_back("boot: " + line);

    std::map<std::string, bool> noValue = tables.methodsWithoutValue();
    for (const BootSetting &setting : kBootSettings)
        inspection.verdict.push_back(bootRow(setting, boot, noValue));
    for (const Key &key : notebookKeys())
        inspection.verdict.push_back(run.started() ? run.press(key, tables.methodsWithoutValue())
                                                   : VerdictRow{key.feature, VerdictRow::Outcome::NeverReaches,
                                                                "the driver did not start"});
    if (std::optional<VerdictRow> charger = chargerRow(queries))
        inspection.verdict.push_back(*charger);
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

} // namespace

FirmwareInspection inspectFirmware(const std::filesystem::path &dump, const std::filesystem::path &patchFolder,
                                   MacosVersion macos, OsiAnswers osi) {
    FirmwareInspection mac = inspectUnder(dump, patchFolder, macos, OsiAnswers::MacOs);
    FirmwareInspection windows = inspectUnder(dump, patchFolder, macos, OsiAnswers::Windows);
    FirmwareInspection inspection{osi == OsiAnswers::Windows ? windows.report : mac.report, mac.verdict,
                                  windows.verdict};
    return inspection;
}

std::vector<std::string> inspectionText(const FirmwareInspection &inspection) {
    std::vector<std::pair<std::string, const VerdictRow *>> rows;
    for (size_t i = 0; i < inspection.verdict.size(); ++i) {
        const VerdictRow &row = inspection.verdict[i];
        rows.emplace_back("  " + row.feature, &row);
        if (i < inspection.withOsiPatch.size()) {
            const VerdictRow &patched = inspection.withOsiPatch[i];
            if (patched.outcome != row.outcome || patched.why != row.why)
                rows.emplace_back("    with an _OSI patch", &patched);
        }
    }
    size_t width = 0;
    for (const auto &[label, row] : rows)
        width = std::max(width, label.size());
    std::vector<std::string> lines = inspection.report;
    lines.push_back("verdict:");
    for (const auto &[label, row] : rows) {
        std::string line = label + std::string(width + 2 - label.size(), ' ') + outcomeName(row->outcome);
        lines.push_back(row->why.empty() ? line : line + ": " + row->why);
    }
    return lines;
}

namespace {

std::string rowsJson(const std::vector<VerdictRow> &rows) {
    std::string json = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const VerdictRow &row = rows[i];
        json += std::string(i ? "," : "") + "{\"feature\":" + jsonString(row.feature) +
                ",\"outcome\":" + jsonString(outcomeName(row.outcome)) + ",\"why\":" + jsonString(printable(row.why)) +
                "}";
    }
    return json + "]";
}

} // namespace

std::string inspectionJson(const FirmwareInspection &inspection) {
    std::string json = "{\"report\":[";
    for (size_t i = 0; i < inspection.report.size(); ++i)
        // As the text shows it: a name of the tables' own may hold any byte.
        json += (i ? "," : "") + jsonString(printable(inspection.report[i]));
    json += "],\"verdict\":" + rowsJson(inspection.verdict);
    if (!inspection.withOsiPatch.empty())
        json += ",\"withOsiPatch\":" + rowsJson(inspection.withOsiPatch);
    return json + "}";
}

} // namespace sim
