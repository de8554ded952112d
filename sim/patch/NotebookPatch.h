#pragma once
// The ACPI patch for one notebook, made from its own tables: what its EC queries were found to
// do, the patch made from that, and the tables loaded with it, so that no patch is written that
// the notebook's interpreter would refuse.
#include "sim/acpica/OsiAnswers.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/OwnerConfig.h"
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
    // What the owner's config.plist (--config) was found to hold, and what it changed.
    std::vector<std::string> configNotes{};

    // The driver hears every query that the patch would change, or is told by it already
    // (tables patched before): there is no patch.
    bool nothingToPatch() const {
        return description.queries.empty() && (!description.heard.empty() || !description.patchedAlready.empty());
    }
};

// Throws PatchError saying why the notebook cannot be patched (no query to patch, only queries
// that step either way, a name that cannot be renamed uniquely or is taken, a query defined
// twice, tables that do not load with the patch or load it otherwise than made: a query that is
// not the patch's, an original that no longer runs or is not the notebook's), and FirmwareError when
// its tables cannot be run or iasl refuses. Where the driver hears every query itself or is
// told by it already, the patch is left empty (nothingToPatch()). The queries' OEM table ids
// are those of the tables' bytes. Its queries run, and the patched tables load, with `osi`'s
// answers to the tables' _OSI calls. With the owner's config.plist, the patch fits it: its
// renames applied to the tables, its paths following a renamed device, or refused (PatchError).
NotebookPatch patchForNotebook(const std::filesystem::path &dump, OsiAnswers osi = OsiAnswers::MacOs,
                               const OwnerConfig *config = nullptr);

// One line a query that the driver hears itself ("... notifies the panel with 0x86, which the
// driver hears itself: left as it is"), one a query that tells the driver already (tables
// patched before), one a patched query: "\_SB.PCI0.LPCB.EC0._Q37 (DSDT
// CB-01) notifies the AC adapter \_SB.ADP0: the patch adds 0x57 on AC or 0x58 on battery...",
// then one a limit: "a change of power source cannot be shown to reach the driver with the
// patch: ..."; with nothing to patch, a last line that says so (or that the tables are patched
// already).
std::vector<std::string> describeQueries(const NotebookPatch &made);

} // namespace sim
