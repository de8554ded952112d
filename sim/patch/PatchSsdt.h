#pragma once
// The patch's own table in ASL: for each renamed query, a query of the same name that calls the
// original and then notifies the VPC device with the driver's code: for a brightness step its
// code, for a change of power source 87 or 88 where _PSR's answer changed.
#include "sim/patch/PatchDescription.h"

#include <string>

namespace sim {

// The SSDT's name in the boot loader's folder, without its extension.
inline const std::string kPatchSsdtName = "SSDT-MARVANE";
// Its OEM table id, by which the proof tells its objects from the notebook's.
inline const std::string kPatchSsdtOemTableId = "FNKEYS";
// The last answer of the AC adapter's _PSR that it told the driver, and the method that reads
// _PSR and tells the driver where it changed; in the scope of the adapter's first query.
inline const std::string kPatchPowerSourceName = "MLPS";
inline const std::string kPatchPowerSourceMethod = "MPSC";

// The scope of the first patched query that notifies the adapter, where the patch keeps the
// power source; empty where none does.
std::string powerSourceScope(const PatchDescription &description);

// Its ASL source, declaring External exactly what it uses: each query's device, the renamed
// originals, the VPC device, and the AC adapter's _PSR when a query notifies the adapter.
std::string patchSsdtAsl(const PatchDescription &description);

} // namespace sim
