#pragma once
// The owner's own config.plist, read for what meets the kit there: renames its ACPI -> Patch
// already makes (a query's, the EC device's, _OSI's) and tables its ACPI -> Add already loads.
// The patch is proven on the tables as the boot loader leaves them with those, its paths follow
// a renamed device (EC0 to EC), and what cannot go together is refused with the entry.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/acpica/OsiAnswers.h"
#include "sim/patch/AcpiPatchEntry.h"
#include "sim/patch/PatchDescription.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// An enabled ACPI -> Patch entry of the config.
struct OwnerPatchEntry {
    std::string where; // "ACPI -> Patch entry 3 (\"EC0 to EC\")"
    AcpiPatchEntry patch;
    // Why the entry is not applied to the tables here (empty where it is): OpenCore refuses it,
    // or it finds its Base in the AML as this simulator does not.
    std::string notApplied;
};

// An enabled ACPI -> Add entry: the table it loads, from EFI/OC/ACPI beside the config.
struct OwnerTableEntry {
    std::string where; // "ACPI -> Add entry 1 (\"...\")"
    std::filesystem::path file;
    std::vector<uint8_t> table; // its bytes, where it could be read as a DSDT or an SSDT
    std::string unread;         // else why not
};

struct OwnerConfig {
    std::filesystem::path file;
    std::vector<OwnerPatchEntry> patches;
    std::vector<OwnerTableEntry> tables;
    std::string kext; // the enabled Kernel -> Add entry that loads Marvane.kext already, if any
};

// Throws PatchError naming the file (and the line, or the entry) for what is no config.plist of
// OpenCore's: no property list, a field of another type than OpenCore reads.
OwnerConfig readOwnerConfig(const std::filesystem::path &file);

// Whether it changes the tables here: an ACPI -> Patch entry applied, or a table added.
bool changesTables(const OwnerConfig &config);

// The tables as OpenCore hands them over with the config: its ACPI -> Patch entries applied (those
// it would refuse or that need a Base left out), then the tables of its ACPI -> Add entries
// added (a DSDT in place of the notebook's), those that could not be read left out.
std::vector<AcpiTable> asBootedWith(std::vector<AcpiTable> tables, const OwnerConfig &config);

// Whether it renames _OSI (to XOSI, say, which a table of the owner's answers): the firmware
// then takes its Windows paths, so the run answers _OSI as Windows does.
bool renamesOsi(const OwnerConfig &config);

// Checks the config against what the patch renames and adds, and makes the description's paths
// follow the config's renames of a device ("\_SB.PCI0.LPCB.EC0" to "\_SB.PCI0.LPCB.EC"). Throws
// PatchError where the config already renames a query the patch renames, or a table it adds
// defines one; returns one line for each thing found or changed, in the owner's words, `osi`
// being how the run answered _OSI.
std::vector<std::string> fitOwnerConfig(const OwnerConfig &config, PatchDescription &description, OsiAnswers osi);

} // namespace sim
