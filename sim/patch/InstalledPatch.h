#pragma once
// A patch as its owner installs it: read back from the files that writeAcpiPatch() wrote (the
// OpenCore fragment's ACPI -> Patch entries and the SSDT it adds), and the notebook's tables
// with it applied, as the boot loader hands them to the OS.
#include "sim/patch/AcpiPatch.h"
#include "sim/process/TempFolder.h"

#include <filesystem>

namespace sim {

// From `folder`'s config-fragment.plist: each enabled ACPI -> Patch entry as a rename (Count
// must be 1: the patch was proven to match once), and the ACPI -> Add entry's table, a file
// of the folder. Throws PatchError with the file and what is wrong.
AcpiPatch readAcpiPatch(const std::filesystem::path &folder);

// The tables of `dump` with the patch of `patchFolder` applied, written as a folder dump that
// lives as long as this. Throws PatchError or FirmwareError.
class PatchedTables {
public:
    PatchedTables(const std::filesystem::path &dump, const std::filesystem::path &patchFolder);
    const std::filesystem::path &dump() const { return dump_; }

private:
    TempFolder folder_;
    std::filesystem::path dump_;
};

} // namespace sim
