#pragma once
// What to patch on a notebook, from what the probe of its EC queries found them to do: each
// query that steps the panel's brightness through its display device (0x86, 0x87), and each
// that tells the AC adapter of a change of power source, where the driver does not hear it.
#include "sim/acpica/EcQuery.h"
#include "sim/patch/PatchDescription.h"

namespace sim {

// Queries that already send the driver the code the patch would add are left alone, and those
// whose notification the driver hears itself are listed apart (heard). The description may
// hold no query to patch: checkDescription() says why that cannot be patched.
PatchDescription describePatch(const EcQueryFinding &finding);

} // namespace sim
