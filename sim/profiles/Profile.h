#pragma once
// A notebook described in TOML: its firmware methods and their answers, its EC, the kernel
// build version, the GPU layout with the panel, and "Preferences" overrides.
#include "sim/profiles/Preference.h"
#include "sim/scenario/SourceError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct GpuLayout {
    enum class Kind { Integrated, Discrete };
    Kind kind = Kind::Integrated;
    std::string slot = "GFX0@2";  // integrated: the GPU's entry under the PCI root
    std::string bridge = "PEGP";  // discrete: the PCI bridge it sits behind
    int form = 1;                 // discrete: 1 ".../GFX0@0", 2 ".../display@0"
    enum class Display { Backlight, Plain, None };
    // Integrated: Backlight (AppleBacklightDisplay) or None. Discrete: Plain (AppleDisplay),
    // Backlight (AppleBacklightDisplay) or None.
    Display display = Display::Backlight;
    std::optional<uint32_t> panel;  // the display's brightness value; none: no value published
};

struct Profile {
    std::string name;         // the built-in's name, or the file as given
    std::string description;

    uint64_t series = 0;                          // what GNBM answers
    std::vector<std::string> methods;             // optional methods present; the rest are absent
    std::map<std::string, uint64_t> returns;      // methods that answer a fixed value
    std::vector<std::string> failing;             // methods whose every evaluation fails

    std::map<uint8_t, uint8_t> registers;         // EC registers; unnamed ones are 0
    unsigned busyPolls = 0;
    bool stuck = false;                           // the EC never finishes a transaction

    std::string buildVersion;                     // empty: the registry root has none
    std::optional<GpuLayout> gpu;                 // none: no GPU at all

    struct Preference {
        std::string key;
        PreferenceValue value;
        SourceLocation where;
    };
    std::vector<Preference> preferences;
};

// The built-in profiles, by name; series0 is the default.
struct BuiltinProfile {
    const char *name;
    const char *text;
};
const std::vector<BuiltinProfile> &builtinProfiles();
constexpr const char *kDefaultProfile = "series0";

// A built-in by name, or a file (a name ending in .toml, or one with a slash). Throws
// SourceError for a file that cannot be read, bad TOML, an unknown key or a wrong type, and
// std::invalid_argument for a name that is neither.
Profile loadProfile(const std::string &nameOrFile);
// `source` names the text in errors ("series0.toml", a path).
Profile parseProfile(const std::string &text, const std::string &source);

} // namespace sim
