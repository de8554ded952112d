#include "sim/machine/Notebook.h"

#include "Marvane.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/text/Hex.h"

#include <host/Clock.h>
#include <host/Contexts.h>
#include <host/Keyboard.h>
#include <host/Log.h>
#include <host/Objects.h>
#include <host/Registry.h>
#include <host/Services.h>

#include <libkern/c++/OSContainers.h>

#include <algorithm>

extern "C" kmod_info_t kmod_info;

namespace sim {

host::AcpiDeviceOptions acpiDeviceAt(const std::string &acpiPath, const std::string &hardwareId)
{
    host::AcpiDeviceOptions options;
    options.name = acpiPath.substr(acpiPath.rfind('.') + 1);
    options.hardwareId = hardwareId;
    options.acpiPath = acpiPath;
    return options;
}

Notebook::Notebook(host::Mode mode) : Notebook(nullptr, mode) {}

Notebook::Notebook(host::AcpiFirmware &tables, host::Mode mode) : Notebook(&tables, mode) {}

Notebook::Notebook(host::AcpiFirmware *tables, host::Mode mode) : faults(tables ? *tables : firmware)
{
    host::resetContexts(mode);
    host::resetRegistry();
    machine.publish();
    host::setKeyboardObserver([this](const host::KeyboardEvent &event) {
        std::optional<host::KeyboardEvent> seen = macos.view(event);
        if (!seen)
            return;
        if (keyboardListener)
            keyboardListener(*seen);
        machine.keyboardEvent(*seen);
    });
    host::setStopObserver([this](IOService *service) {
        if (OSDynamicCast(Marvane, service))
            logLinesAtStop_ = static_cast<long>(host::logLines().size());
    });
    host::clearLog();
    host::clearPathLookups();
    setRecording(true);
    host::clearAllocationFaults();
    host::setSystemClockBase(0);
    ec.setCallerProbe(host::currentContext);
    module_ = std::make_unique<host::Module>(MARVANE_INFO_PLIST, kmod_info);
    baseline_ = host::liveObjectCount();
}

Notebook::~Notebook()
{
    unload();
    host::setStopObserver({});
    host::setKeyboardObserver({});
    module_.reset();
    // The host's log and look-ups outlive the notebook: what comes next finds them kept.
    setRecording(true);
}

OSDictionary *Notebook::preferences()
{
    OSDictionary *personality = module_->personality("Marvane");
    return personality ? OSDynamicCast(OSDictionary, personality->getObject("Preferences")) : nullptr;
}

void Notebook::setPreference(const std::string &key, OSObject *value)
{
    if (OSDictionary *prefs = preferences())
        prefs->setObject(key.c_str(), value);
}

void Notebook::setPreference(const std::string &key, bool value)
{
    setPreference(key, value ? kOSBooleanTrue : kOSBooleanFalse);
}

void Notebook::setPreference(const std::string &key, unsigned long long value)
{
    OSNumber *number = OSNumber::withNumber(value, 32);
    setPreference(key, number);
    number->release();
}

void Notebook::load()
{
    if (loaded())
        return;
    // What the test changed in the personality before loading is not the driver's doing.
    baseline_ = host::liveObjectCount();
    if (brightnessKeys == Route::OwnDevice && !hasAcpiDevice(kModelDisplayOutput))
        addAcpiDevice(acpiDeviceAt(kModelDisplayOutput, ""), displayOutput);
    if (powerSource == Route::OwnDevice && !hasAcpiDevice(kModelAcAdapter))
        addAcpiDevice(acpiDeviceAt(kModelAcAdapter, kAcAdapterHardwareId), acAdapter);
    // The devices the driver listens to are there before it starts, as on a booted notebook.
    for (OtherDevice &other : otherDevices_) {
        other.device = host::createAcpiDevice(*other.trace, other.options);
        other.device->registerService();
    }
    device_ = host::createAcpiDevice(trace, deviceOptions);
    module_->load();
    device_->registerService();
}

void Notebook::unload()
{
    if (!device_)
        return;
    // Whatever is still under way (a notification, a timer firing) finishes first.
    host::runUntilIdle();
    unloadAtOnce();
}

void Notebook::unloadAtOnce()
{
    if (!device_)
        return;
    module_->unload();
    host::destroyAcpiDevice(device_);
    device_ = nullptr;
    for (OtherDevice &other : otherDevices_) {
        host::destroyAcpiDevice(other.device);
        other.device = nullptr;
    }
}

bool Notebook::loaded() const
{
    return device_ != nullptr;
}

Marvane *Notebook::driver() const
{
    if (!device_)
        return nullptr;
    for (IOService *client : host::clientsOf(device_))
        if (Marvane *driver = OSDynamicCast(Marvane, client))
            return driver;
    return nullptr;
}

long Notebook::objectsAlive() const
{
    return host::liveObjectCount() - baseline_;
}

void Notebook::notify(uint32_t value)
{
    host::notify(device_, value);
}

void Notebook::addAcpiDevice(const host::AcpiDeviceOptions &options, host::AcpiFirmware &firmware)
{
    auto traced = std::make_unique<FirmwareTrace>(firmware, options.acpiPath);
    traced->setRecording(recording_);
    traced->setObserver(acpiObserver_);
    otherDevices_.push_back({options, std::move(traced)});
}

void Notebook::addAcpiDevice(const host::AcpiDeviceOptions &options, std::unique_ptr<host::AcpiFirmware> firmware)
{
    addAcpiDevice(options, *firmware);
    ownedFirmware_.push_back(std::move(firmware));
}

bool Notebook::hasAcpiDevice(const std::string &acpiPath) const
{
    return std::any_of(otherDevices_.begin(), otherDevices_.end(),
                       [&](const OtherDevice &other) { return other.options.acpiPath == acpiPath; });
}

bool Notebook::notifyDevice(const std::string &acpiPath, uint32_t value)
{
    for (const OtherDevice &other : otherDevices_)
        if (other.options.acpiPath == acpiPath && other.device) {
            host::notify(other.device, value);
            return true;
        }
    return false;
}

std::string Notebook::brightnessKey(bool up)
{
    if (brightnessKeys == Route::HotkeyDevice) {
        uint32_t code = up ? kNotifyBrightnessUp : kNotifyBrightnessDown;
        notify(code);
        return hex(code) + " to the VPC device";
    }
    uint32_t step = up ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown;
    notifyDevice(kModelDisplayOutput, step);
    return hex(step) + " to " + kModelDisplayOutput;
}

std::string Notebook::changePowerSource(bool onAc)
{
    if (powerSource == Route::HotkeyDevice) {
        uint32_t code = onAc ? kNotifyPowerSourceAc : kNotifyPowerSourceBattery;
        notify(code);
        return hex(code) + " to the VPC device";
    }
    acAdapter.setOnAc(onAc);
    notifyDevice(kModelAcAdapter, kNotifyPowerSourceChanged);
    return hex(kNotifyPowerSourceChanged) + " to " + kModelAcAdapter + ", whose _PSR answers " + (onAc ? "1" : "0");
}

void Notebook::setAcpiObserver(std::function<void(const AcpiCall &)> observer)
{
    acpiObserver_ = std::move(observer);
    trace.setObserver(acpiObserver_);
    for (OtherDevice &other : otherDevices_)
        other.trace->setObserver(acpiObserver_);
}

void Notebook::setRecording(bool recording)
{
    recording_ = recording;
    for (OtherDevice &other : otherDevices_)
        other.trace->setRecording(recording);
    trace.setRecording(recording);
    ec.setRecording(recording);
    host::keepLogLines(recording);
    host::keepPathLookups(recording);
}

} // namespace sim
