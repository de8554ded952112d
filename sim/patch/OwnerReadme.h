#pragma once
// The note that goes with a notebook's patch, for its owner: what each file and entry does,
// where it goes, and which of the driver's Preferences turn the power-source dimming on.
#include <string>

namespace sim {

struct AcpiPatch;

std::string ownerReadme(const AcpiPatch &patch);

} // namespace sim
