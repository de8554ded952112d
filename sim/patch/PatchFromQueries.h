#pragma once
// What to patch on a notebook, from what the probe of its EC queries found them to do and
// their AML to hold: each query that steps the panel's brightness through its display device
// (0x86, 0x87), and each that tells the AC adapter of a change of power source, where the
// driver does not hear it.
#include "sim/acpica/EcQuery.h"
#include "sim/patch/PatchDescription.h"

namespace sim {

// A step sent here is heard (whichever branch sent it); a step that only the AML holds is
// patched where it goes one way (stepsFromAml) and left out where it goes either (twoWay); an
// adapter query is patched unless the driver hears its 0x80, whether it ran to its end or not.
// Queries that already send the driver its code are listed apart (patchedAlready). The
// description may hold no query to patch: checkDescription() says why that cannot be patched.
PatchDescription describePatch(const EcQueryFinding &finding);

} // namespace sim
