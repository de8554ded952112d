#include "sim/patch/NotebookPatch.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/patch/PatchSsdt.h"
#include "sim/process/TempFolder.h"
#include "sim/text/Hex.h"

#include <algorithm>
#include <memory>

namespace sim {

namespace {

std::string segmentOf(const std::string &path) { return path.substr(path.rfind('.') + 1); }
std::string scopeOf(const std::string &path) { return path.substr(0, path.rfind('.')); }

// The patched tables as the OS loads them, checked object by object: loading is not enough,
// since ACPICA passes over a definition whose name is taken (a query shadowed in an SSDT, a
// name the rename gives that an object already has) and loads the rest.
class PatchProof {
public:
    PatchProof(AcpiExecFirmware &loaded, const EcQueryFinding &finding) : loaded_(loaded), finding_(finding) {
        for (const acpiexec::LoadedTable &table : acpiexec::readTables(loaded.debuggerCommand(acpiexec::tables())))
            if (table.signature == "SSDT" && table.oemTableId == kPatchSsdtOemTableId)
                patchOwner_ = table.owner;
    }

    // The query is the patch's, its original is the notebook's under the new name, and raised
    // it runs the original and tells the driver.
    void check(const PatchedQuery &query, const std::string &renamed) {
        expectOwner(query.path, true, "the patch's own query");
        expectOwner(scopeOf(query.path) + "." + renamed, false, "the original query");
        const EcQuery *probed = probedRun(query.path);
        QueryRun run = loaded_.runQuery(query.path);
        if (!probed || !probed->failure.empty())
            return; // said as a limit: the original aborts before the patch's notification
        bool adapter = query.effect == QueryEffect::NotifiesAcAdapter;
        if (adapter && !finding_.powerSourceFailure.empty())
            return; // said as a limit: the patch reads _PSR, which aborts
        if (!run.failure.empty())
            fail(query.path + " aborts with " + run.failure + " with the patch, though it ran to its end without it");
        for (const DeviceNotification &sent : probed->notifications)
            if (sent.device != finding_.vpcDevice &&
                std::find(run.notifications.begin(), run.notifications.end(), sent) == run.notifications.end())
                fail(query.path + " no longer sends " + sent.device + " " + hex(sent.code) +
                     " with the patch: its original did not run");
        auto sentDriver = [&](uint32_t code) {
            return std::count(run.notifications.begin(), run.notifications.end(),
                              DeviceNotification{finding_.vpcDevice, code});
        };
        if (!adapter) {
            if (sentDriver(query.effect == QueryEffect::RaisesPanel ? kNotifyBrightnessUp : kNotifyBrightnessDown) != 1)
                fail(query.path + " does not send the driver its code once with the patch");
            return;
        }
        // The patch tells a change of _PSR's answer only: the first adapter query run here
        // finds none told before, the others may find the same answer.
        size_t told = sentDriver(kNotifyPowerSourceAc) + sentDriver(kNotifyPowerSourceBattery);
        if (told > 1 || (told == 0 && !powerSourceTold_))
            fail(query.path + " does not tell the driver the power source once with the patch");
        powerSourceTold_ = true;
    }

    void checkPowerSource(const std::string &scope) {
        expectOwner(scope + "." + kPatchPowerSourceName, true, "the patch's record of the power source");
        expectOwner(scope + "." + kPatchPowerSourceMethod, true, "the patch's method that tells it");
    }

private:
    [[noreturn]] static void fail(const std::string &why) {
        throw PatchError("the notebook's tables do not take the patch as made: " + why);
    }

    const EcQuery *probedRun(const std::string &path) const {
        for (const EcQuery &query : finding_.queries)
            if (query.path == path)
                return &query;
        return nullptr;
    }

    // Whose table's definition the namespace holds at `path`: the patch's or the notebook's.
    void expectOwner(const std::string &path, bool patchs, const std::string &what) {
        std::string scope = scopeOf(path), seg = segmentOf(path);
        for (const acpiexec::NamespaceEntry &entry :
             acpiexec::readNamespace(loaded_.debuggerCommand(acpiexec::listNamespace(scope, 1))).entries) {
            if (entry.level != 0 || entry.path != seg)
                continue;
            if ((entry.owner == patchOwner_) != patchs)
                fail(path + ", " + what + ", is " + (patchs ? "the notebook's" : "the patch's") +
                     ": ACPICA kept another definition of the name and passed over this one");
            return;
        }
        fail(path + ", " + what + ", is not in the namespace: its definition did not load");
    }

    AcpiExecFirmware &loaded_;
    const EcQueryFinding &finding_;
    unsigned patchOwner_ = 0;
    bool powerSourceTold_ = false;
};

} // namespace

NotebookPatch patchForNotebook(const std::filesystem::path &dump, OsiAnswers osi, const OwnerConfig *config) {
    NotebookPatch made;
    EcQueryFinding finding;
    {
        AcpiExecFirmware tables(dump, osi);
        finding = probeEcQueries(tables);
        made.description = describePatch(finding);
        made.limits = patchLimits(finding);
    }
    if (config)
        made.configNotes = fitOwnerConfig(*config, made.description, osi);
    if (made.nothingToPatch())
        return made;
    std::vector<AcpiTable> tables = readFirmwareTables(dump);
    if (config)
        tables = asBootedWith(std::move(tables), *config);
    made.patch = makeAcpiPatch(tables, made.description);
    // The ids as the table's bytes hold them, which the interpreter may print otherwise.
    for (size_t i = 0; i < made.patch.renames.size(); ++i)
        made.description.queries[i].oemTableId = withoutPadding(made.patch.renames[i].oemTableId);

    TempFolder scratch;
    std::filesystem::path patched = scratch.path() / "tables";
    std::filesystem::create_directory(patched);
    writeFirmwareTables(applyAcpiPatch(tables, made.patch), patched);
    std::unique_ptr<AcpiExecFirmware> loaded;
    try {
        loaded = std::make_unique<AcpiExecFirmware>(patched, osi);
    } catch (const FirmwareError &error) {
        throw PatchError(std::string("the notebook's tables do not load with the patch: ") + error.what());
    }
    PatchProof proof(*loaded, finding);
    // Its own names first: a query that calls another's method is said best by that name.
    if (std::string scope = powerSourceScope(made.description); !scope.empty())
        proof.checkPowerSource(scope);
    for (const PatchedQuery &query : made.description.queries)
        proof.check(query, renamedQuery(query.path));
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
    for (const PatchedQuery &query : description.patchedAlready)
        lines.push_back(where(query) + effectText(description, query.effect) +
                        " and the VPC device with the driver's own code: patched already, left as it is");
    for (const PatchedQuery &query : description.queries) {
        bool fromAml = std::count(description.stepsFromAml.begin(), description.stepsFromAml.end(), query.path) > 0;
        std::string line = where(query) + effectText(description, query.effect) + (fromAml ? " in its AML" : "");
        switch (query.effect) {
        case QueryEffect::RaisesPanel:
            line += ": the patch adds 0x12 for the driver";
            break;
        case QueryEffect::LowersPanel:
            line += ": the patch adds 0x11 for the driver";
            break;
        case QueryEffect::NotifiesAcAdapter:
            line += ": the patch adds 0x57 on AC or 0x58 on battery, as its _PSR answers where that answer changed";
            break;
        }
        lines.push_back(line);
    }
    for (const PatchLimit &limit : made.limits)
        lines.push_back(describeLimit(limit));
    if (!made.nothingToPatch())
        return lines;
    if (!description.patchedAlready.empty())
        lines.push_back("nothing left to patch: these tables are patched already, so the kit holds no ACPI patch");
    else if (!description.twoWay.empty())
        lines.push_back("nothing left to patch: the driver hears the other queries of the panel and the AC adapter "
                        "without it, so the kit holds no ACPI patch");
    else
        lines.push_back("nothing left to patch: the driver hears every query of the panel and the AC adapter "
                        "without it, so the kit holds no ACPI patch");
    return lines;
}

} // namespace sim
