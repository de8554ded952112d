/*
 * Builds a branch of registry entries from the configured GPUs and publishes the panel's
 * brightness on each display entry in it. Setters store their value first and then republish what
 * depends on it; before publish() this reaches no registry entry. A new layout or bridge class
 * replaces the whole branch, so tree_ and the pointers in displays_ hold only until the next
 * rebuild. Brightness keys take a lighter path: they change the published numbers in place and
 * fall back to new dictionaries when a number is missing.
 */
#include "sim/machine/Machine.h"

#include <host/Registry.h>

#include <IOKit/IORegistryEntry.h>
#include <libkern/c++/OSContainers.h>

#include <algorithm>
#include <stdexcept>

namespace sim {
namespace {

constexpr unsigned kShiftBit = 1u << 1;
constexpr unsigned kOptionBit = 1u << 3;
// The keymap's special-key types of the brightness keys.
constexpr unsigned kBrightnessUpType = 2;
constexpr unsigned kBrightnessDownType = 3;

const char kPlatformExpert[] = "AppleACPIPlatformExpert";

// Comparing through std::string matches the characters, not the pointers.
bool oneOf(const std::string &text, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *name) { return text == name; });
}

// The accepted slots depend on the kind: IGPU is for integrated GPUs only and display for discrete
// ones only. An integrated GPU's bridge is not looked at.
void check(const Gpu &gpu)
{
    if (gpu.kind == Gpu::Kind::Integrated) {
        if (!oneOf(gpu.slot, {"GFX0", "IGPU"}))
            throw std::invalid_argument("integrated GPU slot '" + gpu.slot + "': expected GFX0 or IGPU");
        return;
    }
    if (!oneOf(gpu.slot, {"GFX0", "display"}))
        throw std::invalid_argument("discrete GPU slot '" + gpu.slot + "': expected GFX0 or display");
    if (!oneOf(gpu.bridge, {"PEG0", "PEGP", "PEGR", "P0P2"}))
        throw std::invalid_argument("discrete GPU bridge '" + gpu.bridge + "': expected PEG0, PEGP, PEGR or P0P2");
}

// The child "NAME" or "NAME@LOCATION" of `parent`, made if it is not there yet, so that two
// GPUs behind one bridge share it.
IORegistryEntry *childOf(IORegistryEntry *parent, const std::string &component)
{
    size_t at = component.find('@');
    // "PEG0@1" splits into PEG0 and 1. Without an @, at is npos, so substr() takes the whole text
    // as the name and the location stays empty.
    std::string name = component.substr(0, at);
    std::string location = at == std::string::npos ? "" : component.substr(at + 1);
    for (IORegistryEntry *child : host::childrenOf(parent)) {
        // An entry without a location returns null, which is compared as empty text; "IOPP"
        // therefore matches only an IOPP that has no location.
        const char *childLocation = child->getLocation();
        if (name == child->getName() && location == (childLocation ? childLocation : ""))
            return child;
    }
    return host::addRegistryEntry(parent, name, location);
}

// A chain of entries below `parent`; returns the last.
IORegistryEntry *addChain(IORegistryEntry *parent, std::initializer_list<std::string> components)
{
    // Each entry found or made becomes the parent of the next, so the order of the components is
    // the order of the path.
    for (const std::string &component : components)
        parent = childOf(parent, component);
    return parent;
}

// The caller owns the returned dictionary and must release it.
OSDictionary *brightnessRange(ParametersFault fault, unsigned value)
{
    OSDictionary *range = OSDictionary::withCapacity(3);
    OSNumber *min = OSNumber::withNumber(0ULL, 32);
    OSNumber *max = OSNumber::withNumber(Machine::kPanelMax, 32);
    range->setObject("min", min);
    range->setObject("max", max);
    // The dictionary holds its own reference after setObject(), so the creating reference is
    // dropped to avoid a leak. The same goes for "value" below.
    min->release();
    max->release();
    // Stays null for ValueMissing, which leaves a range with just "min" and "max".
    OSObject *current = nullptr;
    if (fault == ParametersFault::ValueNotNumber)
        current = OSString::withCString("bright");
    else if (fault != ParametersFault::ValueMissing)
        current = OSNumber::withNumber(value, 32);
    if (current) {
        range->setObject("value", current);
        current->release();
    }
    return range;
}

// The "IODisplayParameters" property as the fault leaves it; null when it is missing.
OSObject *displayParameters(ParametersFault fault, unsigned value)
{
    // In the other cases the caller receives an object that it must release.
    if (fault == ParametersFault::Missing)
        return nullptr;
    if (fault == ParametersFault::NotDictionary)
        return OSString::withCString("brightness");
    OSDictionary *parameters = OSDictionary::withCapacity(1);
    OSObject *brightness = nullptr;
    // The two faults of "value" are not handled here but passed down: ValueNotNumber still gets a
    // proper "brightness" dictionary, with a string inside.
    if (fault == ParametersFault::BrightnessNotDictionary)
        brightness = OSNumber::withNumber(value, 32);
    else if (fault != ParametersFault::BrightnessMissing)
        brightness = brightnessRange(fault, value);
    if (brightness) {
        parameters->setObject("brightness", brightness);
        brightness->release();
    }
    return parameters;
}

} // namespace

std::string registryPath(const IORegistryEntry *entry)
{
    std::string path;
    // Climbs from the entry and puts each component in front, so B@1 below A becomes "/B@1" and
    // then "/A/B@1". The loop ends at the entry without a parent, so the root's own name is left
    // out. A null entry gives just "IOService:".
    for (; entry && entry->getParentEntry(gIOServicePlane); entry = entry->getParentEntry(gIOServicePlane)) {
        std::string component = entry->getName();
        if (const char *location = entry->getLocation())
            component += std::string("@") + location;
        path = "/" + component + path;
    }
    return "IOService:" + path;
}

Gpu Gpu::integrated(std::string slot, Display display)
{
    return {Kind::Integrated, std::move(slot), "", display};
}

Gpu Gpu::discrete(std::string bridge, std::string slot, Display display)
{
    return {Kind::Discrete, std::move(slot), std::move(bridge), display};
}

Machine::Machine() : buildVersion_("Kernel Build Version 19.6.0: Mon Aug 31 22:12:52 PDT 2020; root:RELEASE_X86_64"),
                     gpus_{Gpu::integrated()}
{
}

Machine::~Machine() = default;

void Machine::publish()
{
    // Set first, because both publishing steps return at once while it is false.
    published_ = true;
    publishBuildVersion();
    publishTree();
}

void Machine::setKernelBuildVersion(std::optional<std::string> text)
{
    buildVersion_ = std::move(text);
    publishBuildVersion();
}

void Machine::setBridgeClass(std::string name)
{
    bridgeClass_ = std::move(name);
    // The bridge name is a component of the discrete GPU paths, so the entries are built anew.
    publishTree();
}

void Machine::useLayout(std::vector<Gpu> gpus)
{
    // Every GPU is checked before gpus_ changes, so a throw leaves the former layout and its
    // entries in place.
    for (const Gpu &gpu : gpus)
        check(gpu);
    gpus_ = std::move(gpus);
    publishTree();
}

void Machine::setPanelValue(unsigned value)
{
    value_ = value;
    // Publishes new objects instead of changing the old number, so a reader that holds the old one
    // keeps its value.
    publishParameters();
}

void Machine::breakParameters(ParametersFault fault)
{
    fault_ = fault;
    publishParameters();
}

std::vector<std::string> Machine::displayPaths() const
{
    // displays_ is filled when the tree is built, so the result is empty before publish().
    std::vector<std::string> paths;
    for (const IORegistryEntry *display : displays_)
        paths.push_back(registryPath(display));
    return paths;
}

void Machine::keyboardEvent(const host::KeyboardEvent &event)
{
    // Releases are dropped along with ordinary keys, so one press and release makes one step.
    if (event.kind != host::KeyboardEvent::Kind::Special || !event.down)
        return;
    if (event.specialType != kBrightnessUpType && event.specialType != kBrightnessDownType)
        return;
    // Both bits must be set: Shift alone still gives a full step, and further modifiers make no
    // difference.
    bool quarter = (event.modifiers & (kShiftBit | kOptionBit)) == (kShiftBit | kOptionBit);
    unsigned step = quarter ? kQuarterStep : kFullStep;
    unsigned next = value_;
    // Going up, 1000 + 64 is capped at 1024, while the outer max keeps a panel already set to 2000
    // from being pulled down. Going down, the step is cut to what is left, so 30 ends at 0 instead
    // of wrapping below zero.
    if (event.specialType == kBrightnessUpType)
        next = std::max(value_, std::min(value_ + step, kPanelMax));
    else
        next = value_ - std::min(value_, step);
    // At a limit nothing is republished and the observer is not called.
    if (next == value_)
        return;
    // The display driver changes its number in place: a panel read on another thread may
    // hold it at this moment.
    value_ = next;
    // Under a parameters fault that leaves no number to change, this publishes the faulty form
    // again, now with the new value_.
    if (!updateValueInPlace())
        publishParameters();
    // Called last, so an observer that reads the registry finds the new value there.
    if (panelObserver_)
        panelObserver_(value_);
}

bool Machine::updateValueInPlace()
{
    // Stays false when there are no displays; the caller's republishing then has nothing to loop
    // over.
    bool updated = false;
    for (IORegistryEntry *display : displays_) {
        OSDictionary *parameters = OSDynamicCast(OSDictionary, display->getProperty("IODisplayParameters"));
        OSDictionary *range = parameters ? OSDynamicCast(OSDictionary, parameters->getObject("brightness")) : nullptr;
        OSNumber *value = range ? OSDynamicCast(OSNumber, range->getObject("value")) : nullptr;
        // Displays earlier in the list may already be updated by now; the caller republishes all
        // of them, so they end up alike.
        if (!value)
            return false;
        value->setValue(value_);
        updated = true;
    }
    return updated;
}

void Machine::setPanelObserver(std::function<void(unsigned)> observer)
{
    panelObserver_ = std::move(observer);
}

void Machine::publishBuildVersion()
{
    if (!published_)
        return;
    IORegistryEntry *root = IORegistryEntry::getRegistryRoot();
    if (buildVersion_)
        root->setProperty("IOKitBuildVersion", buildVersion_->c_str());
    else
        root->removeProperty("IOKitBuildVersion");
}

void Machine::publishTree()
{
    if (!published_)
        return;
    // The old branch goes first, since childOf() reuses entries it finds and displays_ must not
    // keep pointers into it.
    removeTree();
    IORegistryEntry *root = IORegistryEntry::getRegistryRoot();
    tree_ = host::addRegistryEntry(root, kPlatformExpert);
    IORegistryEntry *pci = addChain(tree_, {"PCI0@0", "AppleACPIPCI"});
    for (const Gpu &gpu : gpus_) {
        bool wantsDisplay = gpu.display == Gpu::Display::AppleDisplay || gpu.display == Gpu::Display::Both;
        bool wantsBacklight = gpu.display == Gpu::Display::AppleBacklightDisplay || gpu.display == Gpu::Display::Both;
        if (gpu.kind == Gpu::Kind::Integrated) {
            IORegistryEntry *entry = addChain(pci, {gpu.slot + "@2"});
            // Any value but None leads to the same backlight display, so the two wants flags
            // matter only for discrete GPUs.
            if (gpu.display != Gpu::Display::None)
                displays_.push_back(addChain(entry, {"AppleIntelFramebuffer@0", "display0", "AppleBacklightDisplay"}));
            continue;
        }
        IORegistryEntry *entry = addChain(pci, {gpu.bridge + "@1", bridgeClass_, gpu.slot + "@0"});
        if (gpu.display == Gpu::Display::None)
            continue;
        // Both kinds of display hang below this one display0; with Both, AppleDisplay comes first
        // in displays_.
        IORegistryEntry *panel = addChain(entry, {"NVDA,Display-A@0", "NVDA", "display0"});
        if (wantsDisplay)
            displays_.push_back(addChain(panel, {"AppleDisplay"}));
        if (wantsBacklight)
            displays_.push_back(addChain(panel, {"AppleBacklightDisplay"}));
    }
    // New entries start without parameters, so the current value_ and fault_ are put on them here
    // and survive a rebuild.
    publishParameters();
}

void Machine::publishParameters()
{
    for (IORegistryEntry *display : displays_) {
        // Each display gets its own objects, which is why updateValueInPlace() has to visit every
        // one.
        OSObject *parameters = displayParameters(fault_, value_);
        if (parameters) {
            display->setProperty("IODisplayParameters", parameters);
            parameters->release();
        } else {
            // Takes away what an earlier call published; otherwise Missing would leave the old
            // dictionary visible.
            display->removeProperty("IODisplayParameters");
        }
    }
}

void Machine::removeTree()
{
    displays_.clear();
    if (!tree_)
        return;
    // The entries below are detached first, then the link to the root. tree_ is borrowed through
    // that link, so it is cleared right after and not used again.
    host::detachSubtree(tree_);
    tree_->detachFromParent(IORegistryEntry::getRegistryRoot(), gIOServicePlane);
    tree_ = nullptr;
}

} // namespace sim
