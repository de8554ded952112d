#include "sim/patch/OwnerReadme.h"

#include "sim/acpica/AmlNames.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchSsdt.h"

#include <algorithm>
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

bool any(const std::vector<PatchedQuery> &queries, QueryEffect effect) {
    return std::any_of(queries.begin(), queries.end(), [&](const PatchedQuery &q) { return q.effect == effect; });
}

bool reachesDriver(const OwnerKit &kit, QueryEffect effect) {
    return (any(kit.found.heard, effect) || any(kit.found.queries, effect)) && limitsOf(kit.limits, effect).empty();
}

std::string bullets(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += "- " + line + "\n";
    return text;
}

std::string shown(const OwnerKit &kit) {
    std::string text =
        "## What the run showed\n\n"
        "`marvane-sim patch " + kit.dump + "` ran this notebook's own tables under ACPICA's\n"
        "interpreter (on the OS that ran it, not on a Mac), raised each EC query and saw whom it notified:\n\n" +
        bullets(kit.shown);
    if (!kit.configNotes.empty())
        text += "\nYour config.plist, as `--config` read it:\n\n" + bullets(kit.configNotes);
    text += "\nNot shown: that the kext loads on your macOS, that macOS answers the tables as the interpreter\n"
            "did (see \"The _OSI question\" below), or anything of the keys the run does not list. Before\n"
            "installing, `marvane-sim inspect " + kit.dump + "` gives the verdict on every key";
    if (kit.found.queries.empty())
        return text + ".\n";
    if (kit.provenWithConfig)
        return text + ". `marvane-sim inspect " + kit.dump +
               " --patch DIR`, DIR this folder, runs the tables without your\nconfig's own entries, so it cannot "
               "run this kit, made for the tables as they leave them: `patch` proved that\nthe tables load with "
               "both.\n";
    return text + ", and `marvane-sim inspect " + kit.dump + " --patch DIR`, DIR this folder, with\nthis patch installed.\n";
}

std::string files(const AcpiPatch &patch) {
    std::string text = "\n## Files\n\n"
                       "- `config-fragment.plist`: the entries to merge into your `EFI/OC/config.plist`, each into\n"
                       "  the array of the same name there, in their order.\n";
    if (!patch.renames.empty())
        text += "- `" + kPatchSsdtName + ".dsl`: the added table's source, to read.\n"
                "- `" + kPatchSsdtName + ".aml`: the same, compiled. Copy it to `EFI/OC/ACPI/`.\n";
    return text + "- `README.md`: this note.\n";
}

std::string install(const AcpiPatch &patch, const OwnerKit &kit) {
    std::string text =
        "\n## Install\n\n"
        "Build the kext (the project's README, \"On a Mac\"), copy `Marvane.kext` to `EFI/OC/Kexts/`, and add\n"
        "the fragment's entries:\n\n"
        "- `Kernel -> Add`, \"" + std::string(kKextComment) + ", built against the " + kit.kext.headers + " headers" +
        "\": loads `Marvane.kext` (`BundlePath`), its `Contents/MacOS/Marvane` (`ExecutablePath`) and\n"
        "  `Contents/Info.plist` (`PlistPath`), for `x86_64`. `MinKernel` is " + kit.kext.minKernel + ", " +
        kit.kext.macos + ": the kext\n"
        "  built against the " + kit.kext.headers + " headers loads on that kernel and later ones, not on older ones.\n";
    for (const KextBuild &other : kextBuilds())
        if (other.headers != kit.kext.headers)
            text += "  The build against the " + other.headers + " headers takes `MinKernel` " + other.minKernel +
                    " (" + other.macos + " and later): `--kext-headers " + other.headers + "` writes that.\n";
    text += "  `MaxKernel` is empty: no upper bound.\n";
    if (patch.renames.empty())
        return text + "\nThis notebook needs no ACPI patch: the fragment has no `ACPI` entries.\n";
    text += "- `ACPI -> Add`, \"" + ssdtComment(kit.found) + "\": loads `" + kPatchSsdtName +
            ".aml`, whose queries call the\n  renamed originals and then notify the driver.\n";
    for (const TableRename &rename : patch.renames)
        text += "- `ACPI -> Patch`, \"" + rename.comment + "\": in the " + rename.tableSignature +
                " whose OEM table id is \"" + withoutPadding(rename.oemTableId) + "\", replaces the " +
                std::to_string(rename.find.size()) + " bytes " + hexBytes(rename.find) + " with " +
                hexBytes(rename.replace) + " (they match there exactly once).\n";
    return text + "\nEach rename needs the added table, and the added table needs every rename: enable or disable\n"
                  "them together. After a firmware update, make the kit again from the new tables.\n";
}

std::string preferences(const OwnerKit &kit) {
    std::string text =
        "\n## Preferences\n\n"
        "The driver reads them from `EFI/OC/Kexts/Marvane.kext/Contents/Info.plist`, under\n"
        "`IOKitPersonalities -> Marvane -> Preferences`, once as it starts; edit them there and reboot.\n"
        "From what the run showed:\n\n";
    std::vector<std::string> suggested;
    if (!kit.found.heard.empty())
        suggested.push_back("`ListenToPanelAndACAdapter`: keep it `true`, as it ships: the driver hears the queries "
                            "listed as \"left as it is\" above only so; `false` loses those keys.");
    if (reachesDriver(kit, QueryEffect::NotifiesAcAdapter))
        suggested.push_back("`DimBacklightOnAC/DC`: `true` if the backlight is to rise on AC power and dim on "
                            "battery (it is `false` as it ships); `DimBrightnessByLevels` (4) is how many levels, "
                            "`DimBrightnessThreshold` (1) the level that dimming on battery does not go below.");
    else
        suggested.push_back("`DimBacklightOnAC/DC`: leave it `false`: the run did not show a change of power source "
                            "reaching the driver.");
    text += bullets(suggested);
    if (reachesDriver(kit, QueryEffect::NotifiesAcAdapter))
        text += "\nOn the Mac, with the EFI partition mounted at `/Volumes/EFI`:\n\n```\n/usr/libexec/PlistBuddy -c "
                "'Set :IOKitPersonalities:Marvane:Preferences:DimBacklightOnAC/DC true' \\\n"
                "  /Volumes/EFI/EFI/OC/Kexts/Marvane.kext/Contents/Info.plist\n```\n";
    return text + "\nThe other keys (`DualFunctionKeysConfig` for the fan and battery keys, the boot settings) are\n"
                  "the owner's choice: the verdict of `marvane-sim inspect " + kit.dump +
                  "` says which keys work, and the\nproject's README (\"Preferences\") what each key does.\n";
}

std::string osiQuestion(const AcpiPatch &patch, OsiAnswers osi) {
    std::string text = "\n## The _OSI question\n\n"
                       "OpenCore applies its ACPI changes (`ACPI -> Add`, `ACPI -> Patch`) to every OS it boots, not to\n"
                       "macOS alone. ";
    if (patch.renames.empty())
        text += "This kit makes none: only its kext is macOS's alone.\n";
    else
        text += "The renamed queries still run the originals, so another OS sees what it saw\n"
                "before, and the VPC device's notifications besides, which the run did not show any other\n"
                "driver acting on. The added table does not ask `_OSI (\"Darwin\")`: wrapping it in such a test\n"
                "would keep the codes from other OSes, not the renames.\n";
    if (osi == OsiAnswers::MacOs)
        return text + "The run answered `_OSI` as macOS does (\"Darwin\" and no Windows string), so it showed the\n"
                      "firmware's macOS paths. A boot-loader rename of `_OSI` (to `XOSI`, with a table that answers\n"
                      "the Windows strings) makes the firmware take its Windows paths, on every OS OpenCore boots:\n"
                      "`marvane-sim inspect` shows, beneath each row that such a rename changes, what it would do.\n";
    return text + "The run answered `_OSI` as Windows does (`--osi windows`: the Windows strings and not\n"
                  "\"Darwin\"), as the firmware runs with a boot-loader rename of `_OSI` (to `XOSI`, with a table\n"
                  "that answers the Windows strings). Without that rename, macOS answers \"Darwin\" and no Windows\n"
                  "string, and firmware that decides on `_OSI` may take another path on the Mac.\n";
}

std::string check(const AcpiPatch &patch, const OwnerKit &kit) {
    std::string text =
        "\n## Check it on the Mac\n\n"
        "After the reboot:\n\n"
        "```\n"
        "log show --predicate 'eventMessage CONTAINS \"Marvane\"' --last 10m\n"
        "```\n\n"
        "shows the driver's banner (\"Marvane v... - Fn hotkeys for Lenovo notebooks\") and the notebook's\n"
        "model (\"Marvane: Notebook model is ...\"); none means the kext did not load (`kmutil showloaded |\n"
        "grep -i marvane` on macOS 11 and later, `kextstat` before). The driver logs nothing when a brightness\n"
        "key or a change of power source works: the panel moves. It logs why not:\n\n";
    std::vector<std::string> lines;
    if (!kit.found.acAdapter.empty())
        lines.push_back("\"Marvane: Failed to read the power source from " + lastSegment(kit.found.acAdapter) +
                        "\": the adapter's `_PSR` failed, so a change of power source does nothing.");
    lines.push_back("\"Marvane: Failed to listen to NAME\": the driver cannot hear that display output or adapter.");
    if (!patch.renames.empty())
        lines.push_back("No line at all for a patched key, and the panel does not move: the patch did not take (an "
                        "entry disabled, a firmware update since the kit was made).");
    return text + bullets(lines) + "\nThat the kit works on the Mac was not shown by the run; only this check shows it.\n";
}

std::string undo(const AcpiPatch &patch) {
    std::string text = "\n## Undo\n\n"
                       "In `EFI/OC/config.plist`, entry by entry (set `Enabled` to false, or delete the entry), then reboot:\n\n";
    std::vector<std::string> steps;
    if (!patch.renames.empty()) {
        steps.push_back("`ACPI -> Patch`: the entries whose `Comment` begins \"Marvane, \", all of them, and with them");
        steps.push_back("`ACPI -> Add`: the entry of `" + kPatchSsdtName + ".aml`; delete `EFI/OC/ACPI/" +
                        kPatchSsdtName + ".aml`. The queries are then the notebook's own again.");
    }
    steps.push_back("`Kernel -> Add`: the entry of `Marvane.kext`; delete `EFI/OC/Kexts/Marvane.kext`. The Preferences "
                    "go with it: they live in its Info.plist.");
    return text + bullets(steps);
}

} // namespace

std::string ownerReadme(const AcpiPatch &patch, const OwnerKit &kit) {
    return "# The Marvane driver on this notebook\n\n" + shown(kit) + files(patch) + install(patch, kit) +
           preferences(kit) + osiQuestion(patch, kit.osi) + check(patch, kit) + undo(patch);
}

} // namespace sim
