#include "sim/patch/OwnerReadme.h"

#include "sim/patch/AcpiPatch.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchSsdt.h"

#include <cstdio>

namespace sim {

namespace {

std::string hexBytes(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

} // namespace

std::string ownerReadme(const AcpiPatch &patch, const std::vector<PatchLimit> &limits) {
    std::string aml = kPatchSsdtName + ".aml";
    std::string text =
        "# The ACPI patch for the Marvane driver on this notebook\n\n"
        "This notebook's EC queries tell the panel or the AC adapter, in a way that the driver does not\n"
        "hear, when a brightness key is pressed or the power source changes. This patch renames those\n"
        "queries and adds a table whose queries of the same names call the originals and then notify\n"
        "the driver with the codes it acts on. What the originals did, they still do.\n\n"
        "## Files\n\n"
        "- `" + kPatchSsdtName + ".dsl`: the added table's source, to read.\n"
        "- `" + aml + "`: the same, compiled. Copy it to `EFI/OC/ACPI/`.\n"
        "- `config-fragment.plist`: the entries to merge into `EFI/OC/config.plist`: its `ACPI -> Add`\n"
        "  entry into your `ACPI -> Add` array, its `ACPI -> Patch` entries into your `ACPI -> Patch`\n"
        "  array, in their order.\n\n"
        "## Entries\n\n"
        "- `ACPI -> Add`, `" + aml + "`: loads the added table.\n";
    for (const TableRename &rename : patch.renames) {
        text += "- `ACPI -> Patch`, \"" + rename.comment + "\": in the " + rename.tableSignature +
                " whose OEM table id is \"" + withoutPadding(rename.oemTableId) + "\", replaces the " +
                std::to_string(rename.find.size()) + " bytes " + hexBytes(rename.find) + " with " +
                hexBytes(rename.replace) + " (they match there exactly once).\n";
    }
    text +=
        "\nEach rename needs the added table, and the added table needs every rename: enable or\n"
        "disable them together. After a firmware update, make the patch again from the new tables.\n\n"
        "## Power-source dimming\n\n"
        "The backlight changes on a change of power source only when the driver's Preferences (in\n"
        "`Marvane.kext/Contents/Info.plist`, under `IOKitPersonalities -> Marvane -> Preferences`)\n"
        "say so:\n\n"
        "- `DimBacklightOnAC/DC`: `true` turns it on (it is `false` as the driver ships).\n"
        "- `DimBrightnessByLevels`: how many levels the backlight rises on AC and falls on battery.\n"
        "- `DimBrightnessThreshold`: the level that dimming on battery does not go below.\n";
    if (!limits.empty()) {
        text +=
            "\n## What could not be shown on these tables\n\n"
            "The patch was run on this notebook's own tables before it was written. There, the firmware\n"
            "stopped short of the patch for these, so whether they reach the driver is not known:\n\n";
        for (const PatchLimit &limit : limits)
            text += "- " + describeLimit(limit) + ".\n";
    }
    return text;
}

} // namespace sim
