#pragma once
// The real notebooks' firmware dumps that tests run on. They live beside the repository, never
// in it; tests that need one skip, saying so, where it is absent.
#include <filesystem>
#include <string>

namespace realfw {

inline const std::filesystem::path kFirmwareDir = MARVANE_SHARED_DIR "/firmware";
inline const std::string kIdeapad330 = "ideapad-330-15ikb.acpidump";
inline const std::string kZ580 = "ideapad-z580.acpidump";
// The Z580's profile for runs on its own tables: what its EC does that they cannot show.
inline const std::string kZ580Profile = MARVANE_TESTS_DIR "/real_firmware_z580.toml";

inline bool present(const std::string &dump) { return std::filesystem::exists(kFirmwareDir / dump); }

inline std::string missing(const std::string &dump) {
    return "no firmware dump at " + (kFirmwareDir / dump).string() + "; skipping";
}

// Test-name suffix for a dump.
inline std::string shortName(const std::string &dump) { return dump == kIdeapad330 ? "Ideapad330" : "Z580"; }

} // namespace realfw
