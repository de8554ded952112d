#pragma once
// The real notebooks' firmware dumps that tests run on: fixtures in tests/firmware (see its
// README for where they come from).
#include <filesystem>
#include <string>

namespace realfw {

inline const std::filesystem::path kFirmwareDir = MARVANE_TESTS_DIR "/firmware";
inline const std::string kIdeapad330 = "ideapad-330-15ikb.acpidump";
inline const std::string kZ580 = "ideapad-z580.acpidump";
// The Z580's profile for runs on its own tables: what its EC does that they cannot show.
inline const std::string kZ580Profile = MARVANE_TESTS_DIR "/real_firmware_z580.toml";

// Test-name suffix for a dump.
inline std::string shortName(const std::string &dump) { return dump == kIdeapad330 ? "Ideapad330" : "Z580"; }

} // namespace realfw
