#include "sim/patch/NotebookPatch.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/process/TempFolder.h"

namespace sim {

NotebookPatch patchForNotebook(const std::filesystem::path &dump, OsiAnswers osi) {
    NotebookPatch made;
    {
        AcpiExecFirmware tables(dump, osi);
        EcQueryFinding finding = probeEcQueries(tables);
        made.description = describePatch(finding);
        made.limits = patchLimits(finding);
    }
    if (made.nothingToPatch())
        return made;
    std::vector<AcpiTable> tables = readFirmwareTables(dump);
    made.patch = makeAcpiPatch(tables, made.description);

    TempFolder scratch;
    std::filesystem::path patched = scratch.path() / "tables";
    std::filesystem::create_directory(patched);
    writeFirmwareTables(applyAcpiPatch(tables, made.patch), patched);
    try {
        AcpiExecFirmware loaded(patched, osi);
    } catch (const FirmwareError &error) {
        throw PatchError(std::string("the notebook's tables do not load with the patch: ") + error.what());
    }
    return made;
}

namespace {

// "notifies the panel with 0x86", "notifies the AC adapter \_SB.ACAD".
std::string effectText(const PatchDescription &description, QueryEffect effect) {
    switch (effect) {
    case QueryEffect::RaisesPanel:
        return "notifies the panel with 0x86";
    case QueryEffect::LowersPanel:
        return "notifies the panel with 0x87";
    case QueryEffect::NotifiesAcAdapter:
        return "notifies the AC adapter " + description.acAdapter;
    }
    return "";
}

std::string where(const PatchedQuery &query) {
    return query.path + " (" + query.tableSignature + " " + query.oemTableId + ") ";
}

} // namespace

std::vector<std::string> describeQueries(const NotebookPatch &made) {
    const PatchDescription &description = made.description;
    std::vector<std::string> lines;
    for (const PatchedQuery &query : description.heard)
        lines.push_back(where(query) + effectText(description, query.effect) +
                        (query.effect == QueryEffect::NotifiesAcAdapter ? " with 0x80" : "") +
                        ", which the driver hears itself: left as it is");
    for (const PatchedQuery &query : description.queries) {
        std::string line = where(query) + effectText(description, query.effect);
        switch (query.effect) {
        case QueryEffect::RaisesPanel:
            line += ": the patch adds 0x12 for the driver";
            break;
        case QueryEffect::LowersPanel:
            line += ": the patch adds 0x11 for the driver";
            break;
        case QueryEffect::NotifiesAcAdapter:
            line += ": the patch adds 0x57 on AC or 0x58 on battery, as its _PSR answers";
            break;
        }
        lines.push_back(line);
    }
    if (made.nothingToPatch()) {
        lines.push_back("nothing left to patch: the driver hears every query of the panel and the AC adapter "
                        "without it, so no patch was written");
        return lines;
    }
    for (const PatchLimit &limit : made.limits)
        lines.push_back(describeLimit(limit));
    return lines;
}

} // namespace sim
