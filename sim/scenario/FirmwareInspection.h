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
    // NeedsPatch: it reaches the driver only once the ACPI patch (marvane-sim patch) is
    // installed; WorksWithPatch: it does, with the patch installed; DroppedByOs: the driver sends
    // it and the macOS version drops it.
    enum class Outcome { Works, WorksWithFailureLine, NeverReaches, NeedsPatch, WorksWithPatch, DroppedByOs };
    std::string feature;  // "radio key", "WiFi at boot"
    Outcome outcome;
    std::string why;      // empty where it works
};

struct FirmwareInspection {
    std::vector<std::string> report;  // one line each
    std::vector<VerdictRow> verdict;
};

// With `patchFolder`, the tables run with the patch written there installed; `macos` is the OS
// that hears the keyboard, `osi` what the tables' _OSI calls answer. Throws FirmwareError for a dump that cannot be loaded or run (no VPC
// device among them), and PatchError for a patch that cannot be read or does not fit.
FirmwareInspection inspectFirmware(const std::filesystem::path &dump, const std::filesystem::path &patchFolder = {},
                                   MacosVersion macos = kNewestMacos, OsiAnswers osi = OsiAnswers::MacOs);

// The report, then the verdict as a table, one line each.
std::vector<std::string> inspectionText(const FirmwareInspection &inspection);
// The same as one JSON object: {"report": [...], "verdict": [{"feature", "outcome", "why"}]}.
std::string inspectionJson(const FirmwareInspection &inspection);

} // namespace sim
