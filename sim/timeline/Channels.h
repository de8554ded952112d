#pragma once
// The transcript's own channels, in the order its table gives them: what an expect may name,
// and what the timeline gives a lane each (the simulator's own on top).
#include <array>

namespace sim {

inline constexpr std::array<const char *, 6> kTranscriptChannels = {"log", "key", "os", "acpi", "ec", "sim"};

} // namespace sim
