#include "sim/machine/Notebook.h"

#include "Marvane.h"

#include <host/Clock.h>
#include <host/Contexts.h>
#include <host/Keyboard.h>
#include <host/Log.h>
#include <host/Objects.h>
#include <host/Registry.h>
#include <host/Services.h>

#include <libkern/c++/OSContainers.h>

extern "C" kmod_info_t kmod_info;

namespace sim {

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

void Notebook::setRecording(bool recording)
{
    trace.setRecording(recording);
    ec.setRecording(recording);
    host::keepLogLines(recording);
    host::keepPathLookups(recording);
}

} // namespace sim
