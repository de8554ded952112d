#pragma once
// The patch's own table in ASL: for each renamed query, a query of the same name that calls the
// original and then notifies the VPC device with the driver's code.
#include "sim/patch/PatchDescription.h"

#include <string>

namespace sim {

// The SSDT's name in the boot loader's folder, without its extension.
inline const std::string kPatchSsdtName = "SSDT-MARVANE";

// Its ASL source, declaring External exactly what it uses: each query's device, the renamed
// originals, the VPC device, and the AC adapter's _PSR when a query notifies the adapter.
std::string patchSsdtAsl(const PatchDescription &description);

} // namespace sim
