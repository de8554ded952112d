#pragma once
// What the kernel and the operating system show of the notebook's graphics: the kernel build
// version on the registry root, the GPU entries and the panel's display entry beneath them with
// the brightness its display driver publishes, and the OS's own answer to the brightness keys.
//
// Everything here is a setting that a notebook profile can map onto:
//
//   kernel build version   setKernelBuildVersion("Kernel Build Version 19.6.0: ...") or
//                          setKernelBuildVersion(std::nullopt) for a registry root without it
//   GPUs and displays      useLayout({Gpu::integrated("IGPU"),
//                                     Gpu::discrete("PEGR", "display", Gpu::Display::Both)})
//                          an empty layout is a notebook without any GPU entry
//   bridge naming          setBridgeClass("IOPCI2PCIBridge"), "IOPP" by default: the component
//                          between a bridge and its discrete GPU
//   panel brightness       setPanelValue(512): the "value" that the display driver publishes in
//                          "IODisplayParameters" → "brightness", beside "min" 0 and "max" 1024
//   broken parameters      breakParameters(ParametersFault::ValueMissing), and None to mend them
//   OS brightness changes  setPanelObserver(...) hears each value the OS's answer to a
//                          brightness key sets ("os brightness VALUE")
//
// Registry paths, in the service plane under "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI":
//   integrated GPU   SLOT@2, its display at AppleIntelFramebuffer@0/display0/AppleBacklightDisplay
//   discrete GPU     BRIDGE@1/BRIDGECLASS/SLOT@0, its displays at NVDA,Display-A@0/NVDA/display0/
//                    AppleDisplay and .../AppleBacklightDisplay
// Every display entry of the layout carries the same brightness parameters: there is one panel.
//
// Change settings before the driver is loaded: the notebook's leak check counts from the load.
#include <host/Keyboard.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IORegistryEntry;

namespace sim {

struct Gpu {
    enum class Kind { Integrated, Discrete };
    // Which display entries exist beneath the GPU. An integrated GPU has only its backlight
    // display: any value but None gives it that one.
    enum class Display { None, AppleDisplay, AppleBacklightDisplay, Both };

    Kind kind = Kind::Integrated;
    std::string slot = "GFX0";    // integrated: "GFX0" or "IGPU"; discrete: "GFX0" or "display"
    std::string bridge;           // discrete: "PEG0", "PEGP", "PEGR" or "P0P2"
    Display display = Display::AppleBacklightDisplay;

    static Gpu integrated(std::string slot = "GFX0", Display display = Display::AppleBacklightDisplay);
    static Gpu discrete(std::string bridge, std::string slot = "GFX0", Display display = Display::AppleDisplay);
};

// How the display's "IODisplayParameters" can be broken.
enum class ParametersFault {
    None,
    Missing,                  // no "IODisplayParameters"
    NotDictionary,            // "IODisplayParameters" is a string
    BrightnessMissing,        // no "brightness" in it
    BrightnessNotDictionary,  // "brightness" is a number
    ValueMissing,             // "brightness" has "min" and "max" only
    ValueNotNumber,           // "value" is a string
};

// "IOService:/A/B@1/C": the entry's path in the service plane, as fromPath takes it.
std::string registryPath(const IORegistryEntry *entry);

class Machine {
public:
    static constexpr unsigned kPanelMax = 1024;
    static constexpr unsigned kFullStep = 64;
    static constexpr unsigned kQuarterStep = 16;

    // One integrated GPU at GFX0@2 with its backlight display, panel at 512, build version 19.6.0,
    // the bridge class "IOPP". Nothing reaches the registry before publish().
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Puts the settings into the (fresh) registry; from then on every change shows at once.
    void publish();

    void setKernelBuildVersion(std::optional<std::string> text);
    // The registry name under which the kernel publishes PCI-to-PCI bridge nubs: "IOPP" or
    // "IOPCI2PCIBridge". Only discrete GPU paths have it.
    void setBridgeClass(std::string name);
    // Throws std::invalid_argument for a slot or bridge that no path of the layout can have.
    void useLayout(std::vector<Gpu> gpus);
    const std::vector<Gpu> &layout() const { return gpus_; }

    // Any value a display driver might publish; the OS's own steps keep to 0..1024.
    void setPanelValue(unsigned value);
    unsigned panelValue() const { return value_; }
    void breakParameters(ParametersFault fault);
    ParametersFault parametersFault() const { return fault_; }

    // Registry paths of the display entries of the layout, in the layout's order.
    std::vector<std::string> displayPaths() const;

    // The OS's brightness handling, fed with every keyboard event: a brightness-up or -down
    // key going down moves the panel by a full step, or a quarter step while Shift and Option
    // are held, within 0..1024. The observer hears each value that this changes (not the
    // values set with setPanelValue).
    void keyboardEvent(const host::KeyboardEvent &event);
    void setPanelObserver(std::function<void(unsigned value)> observer);

private:
    void publishBuildVersion();
    void publishTree();
    void publishParameters();
    // False when a display lacks the number, so the parameters must be published anew.
    bool updateValueInPlace();
    void removeTree();

    std::optional<std::string> buildVersion_;
    std::string bridgeClass_ = "IOPP";
    std::vector<Gpu> gpus_;
    unsigned value_ = 512;
    ParametersFault fault_ = ParametersFault::None;
    std::function<void(unsigned)> panelObserver_;

    bool published_ = false;
    IORegistryEntry *tree_ = nullptr;                // the platform expert, borrowed from the root's link
    std::vector<IORegistryEntry *> displays_;        // borrowed from their parents' links
};

} // namespace sim
