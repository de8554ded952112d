#pragma once
// What macOS passes on of the events of a keyboard that derives from IOHIKeyboard, as the
// driver's virtual keyboard does, by macOS version. Up to 10.11 the HID system takes every
// event of such a keyboard itself; from 10.12 on the events go through a wrapper that turns them
// into a USB keyboard's reports, and what has no place in those reports the OS never sees.
//
//   version    parseMacosVersion("10.11"), kNewestMacos (15.4, the default)
//   the OS     MacosKeyHandling os(version); os.view(event) is what the OS sees of it, if anything
//   drops      os.setDropObserver(...) hears each event that the version drops
#include <host/Keyboard.h>

#include <compare>
#include <functional>
#include <optional>
#include <string>

namespace sim {

struct MacosVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    auto operator<=>(const MacosVersion &) const = default;
};

// The newest macOS the kext is built for (its SDK's): what the OS model is unless told otherwise.
inline constexpr MacosVersion kNewestMacos{15, 4, 0};
// The versions the model knows, for messages: from OS X 10.8, the oldest the kext runs on.
inline constexpr const char *kKnownMacosVersions = "10.8 to 15.x (e.g. 10.11, 10.12.1, 15.4)";

// "10.11", "10.12.1", "15", "15.4": the version; nullopt for any other text and any version
// outside the ones the model knows.
std::optional<MacosVersion> parseMacosVersion(const std::string &text);
// "10.11", "10.12.1", "15.4": the patch number only where it is not 0.
std::string macosName(const MacosVersion &version);

class MacosKeyHandling {
public:
    explicit MacosKeyHandling(MacosVersion version = kNewestMacos) : version_(version) {}

    void setVersion(MacosVersion version) { version_ = version; }
    MacosVersion version() const { return version_; }

    // What the OS sees of one event of the keyboard: the event, another that the OS makes of
    // it, or nothing (the drop observer hears it then). A Dispatched event is the keyboard's
    // own call, which it always makes.
    std::optional<host::KeyboardEvent> view(const host::KeyboardEvent &event) const;
    void setDropObserver(std::function<void(const host::KeyboardEvent &)> observer);

    // The versions that drop an event that this one drops: "macOS 10.12 and later drop it",
    // "macOS 10.12.0 drops it".
    static std::string droppedBy(const host::KeyboardEvent &event);

private:
    MacosVersion version_;
    std::function<void(const host::KeyboardEvent &)> dropObserver_;
};

} // namespace sim
