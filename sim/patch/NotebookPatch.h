#pragma once
// The ACPI patch for one notebook, made from its own tables: what its EC queries were found to
// do, the patch made from that, and the tables loaded with it, so that no patch is written that
// the notebook's interpreter would refuse.
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/PatchLimits.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct NotebookPatch {
    PatchDescription description;
    AcpiPatch patch;
    // What it cannot be shown to do on these tables.
    std::vector<PatchLimit> limits;
};

// Throws PatchError saying why the notebook cannot be patched (no query to patch, a name that
// cannot be renamed uniquely, tables that do not load with the patch), and FirmwareError when
// its tables cannot be run or iasl refuses.
NotebookPatch patchForNotebook(const std::filesystem::path &dump);

// One line a patched query: "\_SB.PCI0.LPCB.EC0._Q12 (DSDT CB-01) notifies the panel with
// 0x86: the patch adds 0x12", then one a limit: "brightness down cannot be shown to reach the
// driver with the patch: ...".
std::vector<std::string> describeQueries(const NotebookPatch &made);

} // namespace sim
