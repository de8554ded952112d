#pragma once
// The note that goes with the owner's kit, written from what the run showed: what each file and
// entry does and where it goes (the kext's Kernel -> Add entry, the patch's ACPI entries where
// the notebook needs them), the Preferences the run suggests, the _OSI question, how to check it
// on the Mac, how to undo it entry by entry, and what was not shown.
#include "sim/patch/OwnerKit.h"

#include <string>

namespace sim {

struct AcpiPatch;

std::string ownerReadme(const AcpiPatch &patch, const OwnerKit &kit);

} // namespace sim
