#include "sim/scenario/Runner.h"

#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/NotebookState.h"
#include "sim/scenario/Keys.h"
#include "sim/scenario/OwnTables.h"
#include "sim/scenario/Printable.h"

#include <host/Contexts.h>
#include <host/Keyboard.h>
#include <host/Log.h>
#include <host/Objects.h>

#include <libkern/c++/OSContainers.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace sim {

namespace {

// What the OS made of one keyboard event, as the os channel shows it; empty for nothing to show.
std::string osText(const host::KeyboardEvent &event)
{
    using Kind = host::KeyboardEvent::Kind;
    switch (event.kind) {
    case Kind::Dispatched:
        break;
    case Kind::Modifiers:
        return "modifiers " + host::modifierNames(event.modifiers);
    case Kind::Character: {
        // A character is typed once, when its key goes down.
        if (!event.down)
            break;
        char pair[16];
        std::snprintf(pair, sizeof pair, "%02X:%02X", event.charSet, event.charCode);
        return std::string("char ") + pair;
    }
    case Kind::Special:
        return "special " + host::specialKeyName(event.specialType) + (event.down ? " down" : " up");
    }
    return "";
}

// The key that the OS dropped an event of: "special key VIDMIRROR", "key 130".
std::string droppedKey(const host::KeyboardEvent &event)
{
    if (event.kind == host::KeyboardEvent::Kind::Special)
        return "special key " + host::specialKeyName(event.specialType);
    return "key " + std::to_string(event.code);
}

} // namespace

Runner::Runner(const RunOptions &options, Transcript &transcript, std::ostream &errors)
    : transcript_(transcript), errors_(errors),
      patched_(options.patch.empty() ? std::optional<PatchedTables>()
                                     : std::optional<PatchedTables>(std::in_place, options.firmware, options.patch)),
      tables_(options.firmware.empty() ? nullptr
                                       : std::make_unique<AcpiExecFirmware>(patched_ ? patched_->dump()
                                                                                     : std::filesystem::path(options.firmware),
                                                                            options.osi)),
      notebook_(tables_ ? notebookOnTables(*tables_) : std::make_unique<Notebook>())
{
    applyProfile(options.profile);
    notebook_->macos.setVersion(options.macos);
    for (const auto &[key, value] : options.preferences) {
        if (!isDriverPreference(key))
            throw SourceError({"--pref", 0}, noPreferenceKey(key));
        setPreference(key, value);
    }
    watch(options);
    if (!notebook_->machine.layout().empty())
        transcript_.startPanel(notebook_->machine.panelValue());
    note("profile " + options.profile.name);
    if (tables_) {
        note("firmware " + options.firmware + (patched_ ? " with the ACPI patch in " + options.patch : "") +
             ": VPC device " + tables_->devicePath() +
             ", its methods in place of the profile's");
        if (!tables_->deviceChoice().empty())
            note(tables_->deviceChoice());
        note("still modelled: the registry and display, the OS's brightness handling, the EC registers "
             "that the AML never reaches (the profile's), and AC power at start (the EC's own firmware sets "
             "the bit that the adapter's _PSR reads)");
        note(std::string("the tables see _OSI as ") + osiAnswersName(options.osi) + " answers it (" +
             osiAnswersSaid(options.osi) + ")");
    }
}

void Runner::pressKeys(const std::vector<const Key *> &keys)
{
    try {
        if (tables_ && !queries_)
            queries_ = probeEcQueries(*tables_);
    } catch (const FirmwareError &error) {
        throw CommandError(std::string("the notebook's EC queries could not be run: ") + error.what());
    }
    std::optional<OwnFirmware> own;
    if (tables_)
        own.emplace(OwnFirmware{*tables_, *queries_});
    for (const std::string &told : sim::pressKeys(*notebook_, own ? &*own : nullptr, keys))
        note(told);
}

Runner::~Runner()
{
    host::setLogObserver({});
    notebook_->keyboardListener = {};
    notebook_->macos.setDropObserver({});
    notebook_->machine.setPanelObserver({});
    notebook_->setAcpiObserver({});
    notebook_->ec.setObserver({});
}

void Runner::applyProfile(const Profile &profile)
{
    Notebook &nb = *notebook_;
    if (const auto &methods = profile.methods)
        for (const std::string &method : NotebookFirmware::optionalMethods())
            nb.firmware.setPresent(method, std::count(methods->begin(), methods->end(), method) > 0);
    nb.firmware.setSeries(profile.series);
    // On its own tables, the notebook's AML decides where its keys go.
    if (!tables_) {
        nb.brightnessKeys = profile.brightnessToDisplayOutput ? Notebook::Route::OwnDevice : Notebook::Route::HotkeyDevice;
        nb.powerSource = profile.powerSourceToAcAdapter ? Notebook::Route::OwnDevice : Notebook::Route::HotkeyDevice;
    }
    for (const auto &[method, value] : profile.returns)
        nb.faults.returnValue(method, value);
    for (const std::string &method : profile.failing)
        nb.faults.failAlways(method);
    for (const EcStatusCommand &command : profile.statusCommands)
        nb.ec.addStatusCommand(command);
    for (const auto &[reg, value] : profile.registers)
        nb.ec.setReg(reg, value);
    nb.ec.setBusyPolls(profile.busyPolls);
    nb.ec.setStuck(profile.stuck);
    if (profile.buildVersion)
        nb.machine.setKernelBuildVersion(profile.buildVersion);
    if (profile.layout)
        nb.machine.useLayout(*profile.layout);
    if (profile.bridgeClass)
        nb.machine.setBridgeClass(*profile.bridgeClass);
    if (profile.panel)
        nb.machine.setPanelValue(*profile.panel);
    layout_ = nb.machine.layout();
    for (const Profile::Preference &preference : profile.preferences) {
        if (!isDriverPreference(preference.key))
            throw SourceError(preference.where, noPreferenceKey(preference.key));
        OSObject *object = preferenceObject(preference.value);
        nb.setPreference(preference.key, object);
        object->release();
    }
}

void Runner::watch(const RunOptions &options)
{
    // The transcript prints what it shows as it happens; a record that nothing reads would
    // grow with the length of the run.
    notebook_->setRecording(false);
    host::setLogObserver([this](const std::string &line) { transcript_.print("log", line); });
    notebook_->keyboardListener = [this](const host::KeyboardEvent &event) {
        bool fields = transcript_.showsFields();
        if (event.kind == host::KeyboardEvent::Kind::Dispatched)
            transcript_.print("key", std::to_string(event.code) + (event.down ? " down" : " up"), {},
                              fields ? keyFields(event) : EventFields{});
        else if (std::string text = osText(event); !text.empty())
            transcript_.print("os", text, {}, fields ? osFields(event) : EventFields{});
    };
    notebook_->macos.setDropObserver([this](const host::KeyboardEvent &event) {
        std::string key = droppedKey(event);
        if (droppedKeys_.insert(key).second)
            note("macOS " + macosName(notebook_->macos.version()) + " drops " + key);
    });
    notebook_->machine.setPanelObserver([this](unsigned value) {
        transcript_.print("os", "brightness " + std::to_string(value), {},
                          transcript_.showsFields() ? panelFields(value) : EventFields{});
    });
    if (options.traceAcpi)
        notebook_->setAcpiObserver([this](const AcpiCall &call) {
            transcript_.print("acpi", describe(call), {}, transcript_.showsFields() ? acpiFields(call) : EventFields{});
        });
    if (options.traceEc)
        notebook_->ec.setObserver([this](const EcTransaction &t) {
            transcript_.print("ec", describe(t), notebook_->ec.firstPollMicros(),
                              transcript_.showsFields() ? ecFields(t) : EventFields{});
        });
}

void Runner::run(const Step &step)
{
    current_ = &step;
    if (!step.looksBack)
        transcript_.beginCommand();
    try {
        if (step.needsDriver && !loaded()) {
            if (unloadedOnce_)
                throw CommandError("the driver was unloaded; load it again first");
            note("load");
            load();
        }
        if (step.check)
            step.check(*this);
        if (step.echo)
            note(step.text);
        step.action(*this);
        if (step.settles)
            host::settle();
    } catch (const CommandError &error) {
        current_ = nullptr;
        throw SourceError(step.where, error.what());
    }
    reportEcFaults();
    current_ = nullptr;
    transcript_.requireWritable();
    if (tables_ && !tables_->failure().empty()) {
        firmwareFailureTold_ = true;
        throw FirmwareStopped(step.where, "the notebook's firmware broke down, so the run stops: " +
                                              tables_->failure());
    }
}

void Runner::requireLoaded(bool wanted) const
{
    if (loaded() != wanted)
        throw CommandError(wanted ? "the driver is not loaded" : "the driver is already loaded");
}

void Runner::requireNotLoadedForPreferences() const
{
    if (loaded())
        throw CommandError("pref must come before load: the driver reads its Preferences once, when it starts");
}

void Runner::load()
{
    requireLoaded(false);
    notebook_->load();
    // The driver's start may have set work going on other contexts; it belongs to the load.
    host::settle();
    if (!notebook_->driver())
        note("the driver did not start");
}

void Runner::changeMachine(const std::function<void(Machine &)> &change)
{
    long before = host::liveObjectCount();
    change(notebook_->machine);
    if (loaded())
        machineObjects_ += host::liveObjectCount() - before;
}

void Runner::setPanel(std::optional<unsigned> value, ParametersFault fault)
{
    changeMachine([&](Machine &machine) {
        std::vector<Gpu> layout = layout_;
        if (!value && fault == ParametersFault::None)
            for (Gpu &gpu : layout)
                gpu.display = Gpu::Display::None;
        machine.useLayout(layout);
        machine.breakParameters(fault);
        if (value)
            machine.setPanelValue(*value);
    });
}

void Runner::unload()
{
    requireLoaded(true);
    notebook_->unload();
    unloadedOnce_ = true;
    // What the simulator itself added to the registry while the driver ran is not the driver's.
    long alive = notebook_->objectsAlive() - machineObjects_;
    machineObjects_ = 0;
    note("unloaded, " + std::to_string(alive) + " objects alive");
    if (alive > 0) {
        objectsLeft_ = true;
        errors_ << "objects left alive after unload: " << host::describeLiveObjects() << "\n";
    }
}

void Runner::setPreference(const std::string &key, const PreferenceValue &value)
{
    requireNotLoadedForPreferences();
    OSObject *object = preferenceObject(value);
    notebook_->setPreference(key, object);
    object->release();
}

void Runner::show()
{
    for (const std::string &line : describeNotebookState(*notebook_, tables_ != nullptr))
        note(line);
}

void Runner::expect(const std::string &channel, const std::string &text)
{
    if (transcript_.expected(channel, text))
        return;
    expectFailed_ = true;
    std::string hint;
    if (std::string closest = transcript_.closest(channel, text); !closest.empty())
        hint = "; the closest printed: " + printable(closest);
    else if (channel == "acpi" || channel == "ec")
        hint = " (the " + channel + " channel is printed only with --trace " + channel + ")";
    const SourceLocation &where = current_->where;
    errors_ << printable(where.file) << ":" << where.line << ": expect failed: no " << channel << " line \""
            << printable(text) << "\" since the command before it" << hint << "\n";
}

void Runner::reportEcFaults()
{
    const std::vector<std::string> &faults = notebook_->ec.faults();
    for (; ecFaultsSeen_ < faults.size(); ++ecFaultsSeen_)
        note("ec fault: " + faults[ecFaultsSeen_]);
}

int Runner::finish()
{
    host::runUntilIdle();
    reportEcFaults();
    if (loaded())
        unload();
    reportEcFaults();
    transcript_.end();
    if (tables_ && !tables_->failure().empty()) {
        if (!firmwareFailureTold_)
            errors_ << "marvane-sim: " << printable(tables_->failure()) << "\n";
        return kExitUsage;
    }
    if (objectsLeft_)
        return kExitObjectsAlive;
    return expectFailed_ ? kExitExpectFailed : kExitDone;
}

} // namespace sim
