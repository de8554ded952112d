#pragma once
// A whole simulated notebook: its embedded controller and firmware, its ACPI hotkey device,
// the registry, and the driver module loaded on it the way the kernel loads it.
#include "sim/firmware/EmbeddedController.h"
#include "sim/firmware/FirmwareTrace.h"
#include "sim/firmware/MethodFaults.h"
#include "sim/firmware/NotebookFirmware.h"
#include "sim/firmware/PanelAndAdapter.h"
#include "sim/machine/MacosKeyHandling.h"
#include "sim/machine/Machine.h"

#include <host/AcpiDevice.h>
#include <host/Module.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IOACPIPlatformDevice;
class Marvane;
class OSDictionary;
class OSObject;

namespace sim {

// The options of a device at that ACPI path, named in the registry by its last segment.
host::AcpiDeviceOptions acpiDeviceAt(const std::string &acpiPath, const std::string &hardwareId = "");

class Notebook {
public:
    // A fresh notebook: empty registry, clock at zero, every context idle.
    explicit Notebook(host::Mode mode = host::Mode::Deterministic);
    // The same, with other firmware behind the device in place of the modelled methods (a
    // real notebook's tables, which the caller has serve this notebook's EC); it must outlive
    // the notebook.
    explicit Notebook(host::AcpiFirmware &tables, host::Mode mode = host::Mode::Deterministic);
    ~Notebook();
    Notebook(const Notebook &) = delete;
    Notebook &operator=(const Notebook &) = delete;

    EmbeddedController ec;
    // The modelled methods, behind the device unless real tables are.
    NotebookFirmware firmware{ec};
    MethodFaults faults;
    FirmwareTrace trace{faults};
    host::AcpiDeviceOptions deviceOptions;
    // The registry's build version, GPUs and panel display, and the OS's brightness handling.
    Machine machine;
    // What the macOS version passes on of the keyboard's events, before anything hears them.
    MacosKeyHandling macos;
    // Hears every keyboard event the OS sees, before the OS acts on it. The notebook holds the
    // host's one keyboard observer: listen here rather than replacing it.
    std::function<void(const host::KeyboardEvent &)> keyboardListener;

    // Where the modelled firmware sends the brightness keys and a change of power source: to
    // the hotkey device (0x11/0x12, 0x57/0x58), as a patched notebook's does, or where a stock
    // notebook's does, to its own device: the display output (0x86/0x87) and the AC adapter
    // (0x80, then its _PSR answers). Choose before load(), which publishes those devices.
    enum class Route { HotkeyDevice, OwnDevice };
    Route brightnessKeys = Route::HotkeyDevice;
    Route powerSource = Route::HotkeyDevice;
    DisplayOutputModel displayOutput;
    AcAdapterModel acAdapter;

    // The driver personality's "Preferences", as the kernel will hand them to the driver;
    // change them before load().
    OSDictionary *preferences();
    void setPreference(const std::string &key, OSObject *value);
    void setPreference(const std::string &key, bool value);
    void setPreference(const std::string &key, unsigned long long value);

    // Loads the module and publishes the ACPI device, so that the driver is matched and started.
    void load();
    // Unloads the module (the driver is stopped and freed) and takes the device away.
    void unload();
    // The same at once, as the kernel may: notifications already queued keep arriving and
    // timers keep firing while the driver stops; what is still queued when the device goes is
    // dropped.
    void unloadAtOnce();
    // How many lines the log held when the driver's stop last returned; -1 before any stop.
    long logLinesAtStop() const { return logLinesAtStop_; }
    bool loaded() const;

    // The driver the kernel created for the device, or null; borrowed.
    Marvane *driver() const;
    IOACPIPlatformDevice *device() const { return device_; }
    host::Module &module() { return *module_; }

    // Objects alive now that were not alive when the driver was last loaded (or, before
    // that, when the notebook was made).
    long objectsAlive() const;

    // The firmware raises an ACPI notification on the hotkey device.
    void notify(uint32_t value);

    // Another ACPI device that the firmware notifies (a display output, the AC adapter),
    // published beside the hotkey device from the next load() on; `firmware` must outlive the
    // notebook, and `options.acpiPath` names it.
    void addAcpiDevice(const host::AcpiDeviceOptions &options, host::AcpiFirmware &firmware);
    // The same, the notebook keeping the firmware.
    void addAcpiDevice(const host::AcpiDeviceOptions &options, std::unique_ptr<host::AcpiFirmware> firmware);
    bool hasAcpiDevice(const std::string &acpiPath) const;
    // The firmware raises an ACPI notification on the device of that ACPI path; false where
    // no such device is published.
    bool notifyDevice(const std::string &acpiPath, uint32_t value);

    // What the modelled firmware does for a brightness key and for a change of power source,
    // by its routes; answers where the notification went, "0x86 to \_SB.PCI0.GFX0.DD1F".
    std::string brightnessKey(bool up);
    std::string changePowerSource(bool onAc);

    // Whether the notebook keeps what tests read back once it is over: every ACPI call
    // (trace.calls()), EC transaction (ec.transactions()), log line (host::logLines()) and
    // registry look-up (host::pathLookups()). On for a new notebook; observers hear every
    // event either way.
    void setRecording(bool recording);
    // Hears every call into the firmware of the hotkey device and of the other devices, these
    // named by their ACPI path ("\_SB.ADP1._PSR").
    void setAcpiObserver(std::function<void(const AcpiCall &)> observer);

private:
    Notebook(host::AcpiFirmware *tables, host::Mode mode);

    struct OtherDevice {
        host::AcpiDeviceOptions options;
        std::unique_ptr<FirmwareTrace> trace;  // over the device's firmware
        IOACPIPlatformDevice *device = nullptr;
    };

    long baseline_;
    std::atomic<long> logLinesAtStop_{-1};
    std::unique_ptr<host::Module> module_;
    IOACPIPlatformDevice *device_ = nullptr;
    std::vector<OtherDevice> otherDevices_;
    std::vector<std::unique_ptr<host::AcpiFirmware>> ownedFirmware_;
    bool recording_ = true;
    std::function<void(const AcpiCall &)> acpiObserver_;
};

} // namespace sim
