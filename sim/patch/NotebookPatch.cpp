#include "sim/patch/NotebookPatch.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/process/TempFolder.h"

namespace sim {

NotebookPatch patchForNotebook(const std::filesystem::path &dump) {
    NotebookPatch made;
    {
        AcpiExecFirmware tables(dump);
        EcQueryFinding finding = probeEcQueries(tables);
        made.description = describePatch(finding);
        made.limits = patchLimits(finding);
    }
    std::vector<AcpiTable> tables = readFirmwareTables(dump);
    made.patch = makeAcpiPatch(tables, made.description);

    TempFolder scratch;
    std::filesystem::path patched = scratch.path() / "tables";
    std::filesystem::create_directory(patched);
    writeFirmwareTables(applyAcpiPatch(tables, made.patch), patched);
    try {
        AcpiExecFirmware loaded(patched);
    } catch (const FirmwareError &error) {
        throw PatchError(std::string("the notebook's tables do not load with the patch: ") + error.what());
    }
    return made;
}

std::vector<std::string> describeQueries(const NotebookPatch &made) {
    const PatchDescription &description = made.description;
    std::vector<std::string> lines;
    for (const PatchedQuery &query : description.queries) {
        std::string line = query.path + " (" + query.tableSignature + " " + query.oemTableId + ") ";
        switch (query.effect) {
        case QueryEffect::RaisesPanel:
            line += "notifies the panel with 0x86: the patch adds 0x12 for the driver";
            break;
        case QueryEffect::LowersPanel:
            line += "notifies the panel with 0x87: the patch adds 0x11 for the driver";
            break;
        case QueryEffect::NotifiesAcAdapter:
            line += "notifies the AC adapter " + description.acAdapter +
                    ": the patch adds 0x57 on AC or 0x58 on battery, as its _PSR answers";
            break;
        }
        lines.push_back(line);
    }
    for (const PatchLimit &limit : made.limits)
        lines.push_back(describeLimit(limit));
    return lines;
}

} // namespace sim
