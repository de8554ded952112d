#include "sim/machine/MacosKeyHandling.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace sim {

namespace {

using Kind = host::KeyboardEvent::Kind;

// How the HID system takes the events of a keyboard derived from IOHIKeyboard.
enum class Route {
    // IOHIDFamily-503.1.13 (10.8) to 701.60.2 (10.11): IOHIDSystem::registerEventSource opens
    // every IOHIKeyboard with its own callbacks, and IOHIDSystem::keyboardSpecialEventGated
    // posts every special key.
    HidSystem,
    // IOHIDFamily-870.1.10 (10.12): IOHIDSystem::handlePublishNotification gives an IOHIKeyboard
    // that is neither an IOHIDKeyboard nor an IOHIDConsumer an IOHIDKeyboardEventDevice, which
    // opens it (IOHIDKeyboardEventDevice::start); its _keyboardSpecialEvent has an empty body.
    WrapperWithoutSpecialKeys,
    // IOHIDFamily-870.21.4, the release after 10.12's (taken for 10.12.1), and every later one
    // up to 2222.0.24: IOHIDKeyboardEventDevice::_keyboardSpecialEvent hands the type to
    // postConsumerEvent.
    Wrapper,
};

Route routeOf(const MacosVersion &version)
{
    if (version < MacosVersion{10, 12, 0})
        return Route::HidSystem;
    if (version == MacosVersion{10, 12, 0})
        return Route::WrapperWithoutSpecialKeys;
    return Route::Wrapper;
}

// IOHIDKeyboardEventDevice::postConsumerEvent: the special-key types that have a consumer usage
// (NX_KEYTYPE_SOUND_UP, SOUND_DOWN, BRIGHTNESS_UP, BRIGHTNESS_DOWN, NX_POWER_KEY, MUTE, EJECT,
// PLAY, NEXT, PREVIOUS, FAST, REWIND); every other type (VIDMIRROR, CAPS_LOCK, HELP, NUM_LOCK)
// returns before the report is sent.
constexpr std::array<unsigned, 12> kConsumerTypes{0, 1, 2, 3, 6, 7, 14, 16, 17, 18, 19, 20};

// IOHIDKeyboardEventDevice::postKeyboardEvent turns a key code into a USB usage through
// hid_adb_2_usb_keymap (Cosmo_USB2ADB.c), which has 128 entries; these hold 0, and a zero
// usage posts nothing.
constexpr std::array<unsigned, 9> kCodesWithoutUsage{0x3f, 0x42, 0x46, 0x48, 0x49, 0x4a, 0x4d, 0x6c, 0x70};
constexpr unsigned kCodesInTable = 128;
// From 870.21.4 postKeyboardEvent sends these two on as postConsumerEvent(key - 0x90 + 1).
constexpr unsigned kFirstConsumerCode = 0x90;
constexpr unsigned kLastConsumerCode = 0x91;

bool contains(const auto &list, unsigned value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::optional<host::KeyboardEvent> viewOnRoute(Route route, const host::KeyboardEvent &event)
{
    if (route == Route::HidSystem || event.kind == Kind::Dispatched || event.kind == Kind::Modifiers)
        return event;  // the wrapper passes modifier changes on (postFlagKeyboardEvent)
    if (event.kind == Kind::Special) {
        if (route == Route::Wrapper && contains(kConsumerTypes, event.specialType))
            return event;
        return std::nullopt;
    }
    if (route == Route::Wrapper && event.code >= kFirstConsumerCode && event.code <= kLastConsumerCode) {
        host::KeyboardEvent consumer = event;
        consumer.kind = Kind::Special;
        consumer.specialType = event.code - kFirstConsumerCode + 1;
        consumer.charSet = consumer.charCode = 0;
        return consumer;
    }
    // Up to 1035.60.3 the table's bound was its size in bytes, so a code of 128 or more read
    // past its end: what it found there the source does not show. From 1035.70.7 the bound is
    // the count of entries and such a code posts nothing, which is taken for every release.
    if (event.code >= kCodesInTable || contains(kCodesWithoutUsage, event.code))
        return std::nullopt;
    return event;
}

// Digits only, no sign, no leading zero, at most two of them.
std::optional<unsigned> smallNumber(const std::string &text)
{
    if (text.empty() || text.size() > 2 || (text.size() > 1 && text[0] == '0') ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

} // namespace

std::optional<MacosVersion> parseMacosVersion(const std::string &text)
{
    std::vector<unsigned> parts;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, '.')) {
        std::optional<unsigned> number = smallNumber(item);
        if (!number)
            return std::nullopt;
        parts.push_back(*number);
    }
    if (parts.empty() || parts.size() > 3 || text.back() == '.')
        return std::nullopt;
    size_t given = parts.size();
    parts.resize(3, 0);
    MacosVersion version{parts[0], parts[1], parts[2]};
    // Up to 10.15 the second number is the release; from 11 the first is.
    bool macOsTen = version.major == 10 && given >= 2 && version.minor >= 8 && version.minor <= 15;
    bool numbered = version.major >= 11 && version.major <= 15;
    if (!macOsTen && !numbered)
        return std::nullopt;
    return version;
}

std::string macosName(const MacosVersion &version)
{
    std::string name = std::to_string(version.major) + "." + std::to_string(version.minor);
    return version.patch ? name + "." + std::to_string(version.patch) : name;
}

std::optional<host::KeyboardEvent> MacosKeyHandling::view(const host::KeyboardEvent &event) const
{
    std::optional<host::KeyboardEvent> seen = viewOnRoute(routeOf(version_), event);
    if (!seen && dropObserver_)
        dropObserver_(event);
    return seen;
}

void MacosKeyHandling::setDropObserver(std::function<void(const host::KeyboardEvent &)> observer)
{
    dropObserver_ = std::move(observer);
}

std::string MacosKeyHandling::droppedBy(const host::KeyboardEvent &event)
{
    // The wrapper without special keys drops all that the later one drops, and more.
    if (!viewOnRoute(Route::Wrapper, event))
        return "macOS 10.12 and later drop it";
    if (!viewOnRoute(Route::WrapperWithoutSpecialKeys, event))
        return "macOS 10.12.0 drops it";
    return "";
}

} // namespace sim
