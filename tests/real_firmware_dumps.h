#pragma once
// The real notebooks' firmware dumps that tests run on: fixtures in tests/firmware (see its
// README for where they come from).
#include <cctype>
#include <filesystem>
#include <string>

namespace realfw {

inline const std::filesystem::path kFirmwareDir = MARVANE_TESTS_DIR "/firmware";
inline const std::string kIdeapad330 = "ideapad-330-15ikb.acpidump";
inline const std::string kZ580 = "ideapad-z580.acpidump";
inline const std::string kIdeapad330S = "ideapad-330s-14ikb.acpidump";
inline const std::string kG50 = "lenovo-g50-45.acpidump";
inline const std::string kLegion5 = "legion-5-pro-16ach6.acpidump";
inline const std::string kB570e = "lenovo-b570e.acpidump";
inline const std::string kIdeapad3 = "ideapad-3-17iil05.acpidump";
inline const std::string kLegionY540 = "legion-y540-15irh.acpidump";
inline const std::string kYogaSlim7 = "yoga-slim-7-14apu8.acpidump";
inline const std::string kAllDumps[] = {kIdeapad330, kZ580,    kIdeapad330S, kG50,      kLegion5,
                                        kB570e,      kIdeapad3, kLegionY540,  kYogaSlim7};
// The Z580's profile for runs on its own tables: what its EC does that they cannot show.
inline const std::string kZ580Profile = MARVANE_TESTS_DIR "/real_firmware_z580.toml";

// Test-name suffix for a dump.
inline std::string shortName(const std::string &dump) {
    std::string name;
    for (char c : dump.substr(0, dump.find('.')))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace realfw
