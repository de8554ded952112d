#pragma once
// A patch as its owner installs it: read from a folder's config-fragment.plist as OpenCore reads
// its config.plist's ACPI section, and the notebook's tables with it applied, as the boot loader
// hands them to the OS.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/patch/AcpiPatchEntry.h"
#include "sim/process/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct InstalledPatch {
    struct Entry {
        std::string where; // "ACPI -> Patch entry 0 (Rename _Q11 to XQ11)", for what it does not fit
        AcpiPatchEntry patch;
    };
    std::vector<Entry> patches;    // the enabled ACPI -> Patch entries, in order
    std::vector<AcpiTable> added;  // the tables of the enabled ACPI -> Add entries, in order
};

// Every field OpenCore documents, missing ones at its failsafe values. Throws PatchError with the
// file, the entry and what is wrong: what OpenCore refuses or cannot read (a field of another
// type, a mask of another length than its Find, a TableSignature of 3 bytes), a Base (whose
// lookup in the AML this simulator does not do), an Add entry's Path that leads out of the
// folder or is a symbolic link, a table OpenCore would not add.
InstalledPatch readInstalledPatch(const std::filesystem::path &folder);

// OpenCore's order: each entry applied, then each table added (a DSDT in place of the
// notebook's). Throws PatchError naming an entry that changes nothing in these tables.
std::vector<AcpiTable> installPatch(std::vector<AcpiTable> tables, const InstalledPatch &patch);

// The tables of `dump` with the patch of `patchFolder` installed, written as a folder dump that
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
