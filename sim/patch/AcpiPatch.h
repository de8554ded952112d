#pragma once
// A notebook's ACPI patch: made from its own tables and a description of what to patch, applied
// to those tables as the boot loader would, and written out for the owner.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/patch/OwnerKit.h"
#include "sim/patch/PatchDescription.h"
#include "sim/patch/PatchLimits.h"
#include "sim/patch/QueryRename.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct AcpiPatch {
    std::string ssdtAsl;
    std::vector<uint8_t> ssdtAml; // compiled by iasl
    std::vector<TableRename> renames; // in the order they apply
};

// Throws PatchError when the description is wrong or a query cannot be renamed uniquely, and
// FirmwareError when iasl is missing or refuses the SSDT.
AcpiPatch makeAcpiPatch(const std::vector<AcpiTable> &tables, const PatchDescription &description);

// The notebook's tables as the OS sees them with the patch: every rename applied (each must
// match exactly once), each changed table's checksum fixed, and the SSDT added last.
std::vector<AcpiTable> applyAcpiPatch(std::vector<AcpiTable> tables, const AcpiPatch &patch);

// The owner's kit, written into `folder`, new or empty, as a whole (see PatchFolderWriter):
// SSDT-MARVANE.dsl and .aml where the notebook needs the patch, config-fragment.plist with the
// kext's entry (and the patch's), and README.md, written from what the run showed. Throws
// PatchError when it cannot, with the system's reason.
void writeAcpiPatch(const AcpiPatch &patch, const std::filesystem::path &folder, const OwnerKit &kit = {});
// The kit's file names, in the order they are written.
std::vector<std::string> kitFiles(const AcpiPatch &patch);

// Writes tables into `folder` as a dump that reads back in their order (dsdt.dat, then
// ssdt1.dat, ssdt2.dat...): the patched tables, for the interpreter, in a TempFolder. Throws
// FirmwareError.
void writeFirmwareTables(const std::vector<AcpiTable> &tables, const std::filesystem::path &folder);

} // namespace sim
