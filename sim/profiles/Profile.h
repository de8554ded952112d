#pragma once
// A notebook described in TOML: its firmware methods and their answers, its EC, the kernel
// build version, the GPU layout with the panel, and "Preferences" overrides. What a profile
// leaves out keeps the simulated notebook's own default.
#include "sim/firmware/EmbeddedController.h"
#include "sim/machine/Machine.h"
#include "sim/profiles/Preference.h"
#include "sim/text/SourceError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Profile {
    std::string name;         // the built-in's name, or the file as given
    std::string description;

    uint64_t series = 0;                          // what GNBM answers
    std::optional<std::vector<std::string>> methods;  // optional methods present; the rest absent
    std::map<std::string, uint64_t> returns;      // methods that answer a fixed value
    std::vector<std::string> failing;             // methods whose every evaluation fails
    // Where the firmware sends the brightness keys and a change of power source: the VPC
    // device (0x11/0x12, 0x57/0x58), or as stock firmware does, the display output (0x86/0x87)
    // and the AC adapter (0x80, then its _PSR).
    bool brightnessToDisplayOutput = false;
    bool powerSourceToAcAdapter = false;

    std::map<uint8_t, uint8_t> registers;         // EC registers; unnamed ones are 0
    unsigned busyPolls = 0;
    bool stuck = false;                           // the EC never finishes a transaction
    std::vector<EcStatusCommand> statusCommands;  // what the EC's own firmware does with a command

    std::optional<std::string> buildVersion;      // the registry root's IOKitBuildVersion
    std::optional<std::vector<Gpu>> layout;       // empty: no GPU at all
    std::optional<std::string> bridgeClass;       // how the kernel names PCI bridge nubs
    std::optional<unsigned> panel;                // the display's brightness value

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
// A profile file's text; `source` names it in errors ("mine.toml", a path).
Profile parseProfile(const std::string &text, const std::string &source);
// A built-in, its name as "NAME.toml" in errors.
Profile parseBuiltinProfile(const BuiltinProfile &builtin);
// The longest profile file read: one that would fill memory is no notebook.
constexpr size_t kMaxProfileBytes = 4 << 20;

} // namespace sim
