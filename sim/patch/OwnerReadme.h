#pragma once
// The note that goes with a notebook's patch, for its owner: what each file and entry does,
// where it goes, which of the driver's Preferences turn the power-source dimming on, and what
// the patch could not be shown to do on the notebook's own tables.
#include "sim/patch/PatchLimits.h"

#include <string>
#include <vector>

namespace sim {

struct AcpiPatch;

std::string ownerReadme(const AcpiPatch &patch, const std::vector<PatchLimit> &limits);

} // namespace sim
