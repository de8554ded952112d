#pragma once
// What a notebook's own tables mean for the driver, told to the notebook's owner: where the
// VPC device is, which of the driver's methods it has, the route each operation will take,
// and a verdict on every hotkey and boot setting, from running the driver on the tables.
#include "sim/acpica/OsiAnswers.h"
#include "sim/machine/MacosKeyHandling.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct VerdictRow {
    // Fails: the driver hears it, but does not act on it (it fails first, or the notebook
    // lacks what it would use); NeverReaches: it does not hear it;
    // DependsOnState: which way the firmware sends it depends on a state of the firmware's own;
    // NeedsPatch: it reaches the driver only once the ACPI patch (marvane-sim patch) is
    // installed; WorksWithPatch: it does, with the patch installed; DroppedByOs: the driver sends
    // it and the macOS version drops it; PressesKeys: a change of power source that the driver
    // also takes for keys.
    enum class Outcome {
        Works,
        WorksWithFailureLine,
        Fails,
        NeverReaches,
        DependsOnState,
        NeedsPatch,
        WorksWithPatch,
        DroppedByOs,
        PressesKeys,
    };
    std::string feature;  // "radio key", "WiFi at boot"
    Outcome outcome;
    std::string why;      // empty where it works
};

struct FirmwareInspection {
    std::vector<std::string> report;  // one line each
    std::vector<VerdictRow> verdict;  // on macOS, whose _OSI answers "Darwin"
    // The same rows where a boot loader's _OSI patch makes the firmware see Windows; empty
    // where not told.
    std::vector<VerdictRow> withOsiPatch{};
};

// With `patchFolder`, the tables run with the patch written there installed; `macos` is the OS
// that hears the keyboard. The verdict is told twice, with the tables' _OSI answering as macOS
// and as Windows; `osi` says which of the two the report tells. Throws FirmwareError for a dump that cannot be loaded or run (no VPC
// device among them), and PatchError for a patch that cannot be read or does not fit.
FirmwareInspection inspectFirmware(const std::filesystem::path &dump, const std::filesystem::path &patchFolder = {},
                                   MacosVersion macos = kNewestMacos, OsiAnswers osi = OsiAnswers::MacOs);

// The report, then the verdict as a table, one line each; beneath a row, where the _OSI patch
// changes it, a second row of what it does then.
std::vector<std::string> inspectionText(const FirmwareInspection &inspection);
// The same as one JSON object: {"report": [...], "verdict": [{"feature", "outcome", "why"}],
// "withOsiPatch": [the same rows]}.
std::string inspectionJson(const FirmwareInspection &inspection);

} // namespace sim
