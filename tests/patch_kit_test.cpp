// The owner's kit that `marvane-sim patch` writes: the kext's OpenCore entry beside the ACPI
// patch, a README from what the run showed, and the owner's own config.plist checked against it.
#include "SimulatorRun.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/OwnerConfig.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kClasses = MARVANE_TESTS_DIR "/firmware/classes";

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A notebook of one class, compiled as a folder of tables.
std::filesystem::path notebook(const sim::TempFolder &folder, const std::string &source) {
    std::filesystem::path tables = folder.path() / std::filesystem::path(source).stem();
    std::filesystem::create_directory(tables);
    sim::compileAsl(readText(kClasses / source), tables, "dsdt");
    return tables;
}

// A config.plist of the owner's: these ACPI -> Patch and ACPI -> Add entries, as XML.
std::string config(const std::string &patches, const std::string &adds = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>ACPI</key>\n<dict>\n"
           "<key>Add</key><array>" + adds + "</array>\n<key>Patch</key><array>" + patches +
           "</array>\n</dict>\n</dict>\n</plist>\n";
}

// An enabled rename in OpenCore's form; Find and Replace are base64.
std::string rename(const std::string &comment, const std::string &find, const std::string &replace) {
    return "<dict><key>Comment</key><string>" + comment + "</string><key>Count</key><integer>0</integer>"
           "<key>Enabled</key><true/><key>Find</key><data>" + find + "</data><key>Replace</key><data>" + replace +
           "</data></dict>";
}

std::string add(const std::string &path) {
    return "<dict><key>Enabled</key><true/><key>Path</key><string>" + path + "</string></dict>";
}

// base64 of the names the cases use.
const char *const kEc0 = "RUMwXw==";  // EC0_
const char *const kEc = "RUNfXw==";   // EC__
const char *const kQ37 = "X1EzNw==";  // _Q37
const char *const kXq37 = "WFEzNw=="; // XQ37
const char *const kOsi = "X09TSQ==";  // _OSI
const char *const kXosi = "WE9TSQ=="; // XOSI

std::string repeated(const std::string &text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

std::string stringAt(plist_t dict, const char *key) {
    char *text = nullptr;
    plist_get_string_val(plist_dict_get_item(dict, key), &text);
    std::string value = text ? text : "(none)";
    free(text);
    return value;
}

// The fragment's Kernel -> Add entry has every field OpenCore reads, its MinKernel that of the
// headers the kext is built against; every Comment names the driver and the key it serves. Where
// nothing is left to patch, the kit is the kext's entry alone.
TEST(PatchKit, FragmentAddsTheKextForItsHeadersAndNamesEachEntrysKey) {
    sim::TempFolder folder;
    std::filesystem::path unheard = notebook(folder, "patch-adapter-unheard.asl");
    std::filesystem::path heard = notebook(folder, "patch-one-pair.asl");
    struct Row {
        const char *name;
        std::filesystem::path dump;
        std::vector<std::string> options;
        std::string minKernel;
        size_t renames;
    } rows[] = {
        {"default build", unheard, {}, "24.0.0", 2},
        {"10.8 headers", unheard, {"--kext-headers", "10.8"}, "12.0.0", 2},
        {"nothing to patch", heard, {"--kext-headers=15.4"}, "24.0.0", 0},
    };
    for (const Row &row : rows) {
        std::filesystem::path kit = folder.path() / "kit";
        std::vector<std::string> args{"patch", row.dump.string(), "-o", kit.string()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        SimulatorRun run = simulate(args);
        ASSERT_EQ(run.status, 0) << row.name << ": " << run.err;
        EXPECT_EQ(std::filesystem::exists(kit / "SSDT-MARVANE.aml"), row.renames > 0) << row.name;

        std::string xml = readText(kit / "config-fragment.plist");
        plist_t root = nullptr;
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
        ASSERT_TRUE(PLIST_IS_DICT(root)) << row.name << "\n" << xml;
        plist_t kexts = plist_access_path(root, 2, "Kernel", "Add");
        ASSERT_TRUE(PLIST_IS_ARRAY(kexts) && plist_array_get_size(kexts) == 1) << row.name << "\n" << xml;
        plist_t kext = plist_array_get_item(kexts, 0);
        EXPECT_EQ(stringAt(kext, "BundlePath"), "Marvane.kext") << row.name;
        EXPECT_EQ(stringAt(kext, "ExecutablePath"), "Contents/MacOS/Marvane") << row.name;
        EXPECT_EQ(stringAt(kext, "PlistPath"), "Contents/Info.plist") << row.name;
        EXPECT_EQ(stringAt(kext, "Arch"), "x86_64") << row.name;
        EXPECT_EQ(stringAt(kext, "MinKernel"), row.minKernel) << row.name;
        EXPECT_EQ(stringAt(kext, "MaxKernel"), "") << row.name;
        EXPECT_TRUE(PLIST_IS_BOOLEAN(plist_dict_get_item(kext, "Enabled"))) << row.name;
        EXPECT_EQ(stringAt(kext, "Comment").rfind("Marvane: the Fn hotkeys", 0), 0u) << row.name;

        plist_t patches = plist_access_path(root, 2, "ACPI", "Patch");
        EXPECT_EQ(patches ? plist_array_get_size(patches) : 0, row.renames) << row.name;
        for (uint32_t i = 0; i < row.renames; ++i)
            EXPECT_EQ(stringAt(plist_array_get_item(patches, i), "Comment"),
                      "Marvane, a change of power source: rename _Q3" + std::to_string(7 + i) + " to XQ3" +
                          std::to_string(7 + i))
                << row.name;
        if (row.renames) {
            EXPECT_EQ(stringAt(plist_access_path(root, 3, "ACPI", "Add", 0), "Comment"),
                      "Marvane: the driver's codes for a change of power source")
                << row.name;
        }
        plist_free(root);
        std::filesystem::remove_all(kit);
    }
}

// The kit's options, mistyped, are refused before any table runs, naming what is wrong.
TEST(PatchKit, MistypedOptionsAreRefused) {
    sim::TempFolder folder;
    const std::string kit = (folder.path() / "kit").string(), missing = (folder.path() / "config.plist").string();
    struct Row {
        std::vector<std::string> args;
        std::string error;
    } rows[] = {
        {{"patch", "nb", "-o", kit, "--kext-headers", "14"},
         "--kext-headers takes 10.8 or 15.4, the headers the kext is built against, not \"14\""},
        {{"patch", "nb", "-o", kit, "--kext-headers=10.8", "--kext-headers=15.4"},
         "--kext-headers is given twice; it takes one value"},
        {{"patch", "nb", "-o", kit, "--config", "a.plist", "--config=b.plist"}, "--config is given twice; it takes one value"},
        {{"patch", "nb", "-o", kit, "--config="}, "--config needs the owner's config.plist, not an empty name"},
        {{"inspect", "nb", "--config", "a.plist"}, "inspect takes no options (\"--config\")"},
        {{"patch", "nb", "-o", kit, "--config", missing},
         missing + ": cannot be read: No such file or directory"},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate(row.args);
        EXPECT_EQ(run.status, 2) << row.error;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "marvane-sim: " + row.error);
    }
    EXPECT_FALSE(std::filesystem::exists(kit));
}

// A kit with no ACPI patch (the driver hears every query) holds nothing for --patch to install,
// and says so.
TEST(PatchKit, AKitWithoutAPatchIsNothingToInstall) {
    sim::TempFolder folder;
    std::filesystem::path dump = notebook(folder, "patch-one-pair.asl"), kit = folder.path() / "kit";
    ASSERT_EQ(simulate({"patch", dump.string(), "-o", kit.string()}).status, 0);
    SimulatorRun run = simulate({"inspect", dump.string(), "--patch", kit.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the kit holds no ACPI patch, so there is nothing to install"), std::string::npos) << run.err;
}

// The README is written from what the run showed: the queries as the command listed them, the
// entries the kit holds and no other, Preferences only where the run showed their key reach the
// driver, and the undo of each entry.
TEST(PatchKit, ReadmeSaysWhatTheRunShowedAndNothingElse) {
    sim::TempFolder folder;
    struct Row {
        const char *name;
        const char *source;
        std::vector<std::string> says;
        std::vector<std::string> never;
    } rows[] = {
        {"patched adapter",
         "patch-adapter-unheard.asl",
         {"- \\_SB.EC0._Q37 (DSDT ACNOTIFY) notifies the AC adapter \\_SB.ADP0: the patch adds 0x57",
          "`MinKernel` is 24.0.0, macOS 15", "The build against the 10.8 headers takes `MinKernel` 12.0.0",
          "- `ACPI -> Patch`, \"Marvane, a change of power source: rename _Q37 to XQ37\": in the DSDT whose OEM "
          "table id is \"ACNOTIFY\", replaces the 4 bytes 5F513337 with 58513337",
          "`DimBacklightOnAC/DC`: `true` if the backlight is to rise",
          "\"Marvane: Failed to read the power source from ADP0\"",
          "log show --predicate 'eventMessage CONTAINS \"Marvane\"' --last 10m",
          "`marvane-sim inspect NOTEBOOK --patch DIR`, DIR this folder, with\nthis patch installed",
          "- `ACPI -> Add`: the entry of `SSDT-MARVANE.aml`; delete `EFI/OC/ACPI/SSDT-MARVANE.aml`",
          "- `Kernel -> Add`: the entry of `Marvane.kext`; delete `EFI/OC/Kexts/Marvane.kext`",
          "OpenCore applies its ACPI changes", "The renamed queries still run the originals", "_OSI (\"Darwin\")",
          "The run answered `_OSI` as macOS does"},
         {"`ListenToPanelAndACAdapter`", "needs no ACPI patch", "The run answered `_OSI` as Windows does"}},
        {"heard panel",
         "patch-one-pair.asl",
         {"- \\_SB.PCI0.LPCB.EC0._Q12 (DSDT ONEPAIR) notifies the panel with 0x86, which the driver hears itself",
          "This notebook needs no ACPI patch: the fragment has no `ACPI` entries.",
          "`ListenToPanelAndACAdapter`: keep it `true`",
          "`DimBacklightOnAC/DC`: leave it `false`: the run did not show a change of power source reaching the driver",
          "- `Kernel -> Add`: the entry of `Marvane.kext`", "This kit makes none: only its kext is macOS's alone."},
         {"SSDT-MARVANE", "ACPI -> Patch`, \"", "--patch DIR", "Failed to read the power source", "renamed queries"}},
    };
    for (const Row &row : rows) {
        std::filesystem::path dump = notebook(folder, row.source);
        std::filesystem::rename(dump, folder.path() / "NOTEBOOK");
        // Names relative to the folder, as the owner types them.
        std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        SimulatorRun run = simulate({"patch", "NOTEBOOK", "-o", "KIT"});
        std::filesystem::current_path(here);
        ASSERT_EQ(run.status, 0) << row.name << ": " << run.err;
        std::string readme = readText(folder.path() / "KIT" / "README.md");
        EXPECT_NE(readme.find("`marvane-sim patch NOTEBOOK` ran"), std::string::npos) << row.name << "\n" << readme;
        for (const std::string &part : row.says)
            EXPECT_NE(readme.find(part), std::string::npos) << row.name << ": " << part << "\n" << readme;
        for (const std::string &part : row.never)
            EXPECT_EQ(readme.find(part), std::string::npos) << row.name << ": " << part << "\n" << readme;
        std::filesystem::remove_all(folder.path() / "KIT");
        std::filesystem::remove_all(folder.path() / "NOTEBOOK");
    }
}

// Where the owner's config renames EC0 to EC, the patch's paths follow it: on the tables as
// OpenCore hands them over with that rename, the patched query notifies the driver. The same
// kit made without --config would name EC0, which is then no more.
TEST(PatchKitConfig, AnEc0ToEcRenameIsFollowedByThePatchsPaths) {
    sim::TempFolder folder;
    std::filesystem::path dump = notebook(folder, "patch-adapter-unheard.asl");
    std::filesystem::path configFile = folder.path() / "config.plist";
    std::ofstream(configFile) << config(rename("EC0 to EC", kEc0, kEc));
    std::filesystem::path kit = folder.path() / "kit";
    SimulatorRun run = simulate({"patch", dump.string(), "-o", kit.string(), "--config", configFile.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\\_SB.EC._Q37 (DSDT ACNOTIFY) notifies the AC adapter \\_SB.ADP0"), std::string::npos)
        << run.out;
    const std::string note = configFile.string() + ": ACPI -> Patch entry 0 (\"EC0 to EC\") renames EC0 to EC: "
                             "the patch was proven on the tables with it, and its paths follow it";
    EXPECT_NE(run.out.find(note + "\n"), std::string::npos) << run.out;
    std::string readme = readText(kit / "README.md");
    for (const std::string &part : {"- " + note, std::string("runs the tables without your\nconfig's own entries")})
        EXPECT_NE(readme.find(part), std::string::npos) << part << "\n" << readme;
    std::string asl = readText(kit / "SSDT-MARVANE.dsl");
    EXPECT_NE(asl.find("Scope (\\_SB.EC)"), std::string::npos) << asl;
    EXPECT_NE(asl.find("Notify (\\_SB.EC.VPC0, 0x57)"), std::string::npos) << asl;
    EXPECT_EQ(asl.find("EC0"), std::string::npos) << asl;

    // The owner's tables at boot: EC0 renamed by their config.
    std::filesystem::path booted = folder.path() / "booted";
    std::filesystem::create_directory(booted);
    sim::writeFirmwareTables(
        sim::asBootedWith(sim::readFirmwareTables(dump), sim::readOwnerConfig(configFile)), booted);
    SimulatorRun press = simulate({"--firmware", booted.string(), "--patch", kit.string(), "-"}, "press power-ac\n");
    ASSERT_EQ(press.status, 0) << press.err;
    EXPECT_NE(press.out.find("runs \\_SB.EC._Q37 (SSDT FNKEYS): 0x81 to \\_SB.ADP0, 0x57 to the VPC device\n"),
              std::string::npos)
        << press.out;

    std::filesystem::path unaware = folder.path() / "unaware";
    ASSERT_EQ(simulate({"patch", dump.string(), "-o", unaware.string()}).status, 0);
    SimulatorRun lost = simulate({"--firmware", booted.string(), "--patch", unaware.string(), "-"}, "press power-ac\n");
    EXPECT_NE(lost.out.find(" sim power-ac: no EC query notifies the AC adapter \\_SB.ADP0: the change does not reach "
                            "the driver\n"),
              std::string::npos)
        << lost.out;
}

// What cannot go with the kit is refused, naming the config and its entry, and nothing is
// written; what changes the run's meaning (an _OSI rename) or was not checked is said.
TEST(PatchKitConfig, ClashesAreRefusedAndTheRestIsSaid) {
    sim::TempFolder folder;
    std::filesystem::path dump = notebook(folder, "patch-adapter-unheard.asl");
    std::filesystem::path configFile = folder.path() / "config.plist", kit = folder.path() / "kit";
    std::filesystem::create_directory(folder.path() / "ACPI");
    // An older patch's table of the owner's that defines the query again.
    sim::compileAsl("DefinitionBlock (\"\", \"SSDT\", 2, \"OWNER\", \"OLDKEYS\", 1)\n{\n"
                    "    External (\\_SB.EC0, DeviceObj)\n    Scope (\\_SB.EC0) { Method (_Q37, 0) { } }\n}\n",
                    folder.path() / "ACPI", "SSDT-OLD");
    sim::compileAsl("DefinitionBlock (\"\", \"SSDT\", 2, \"OWNER\", \"XOSI\", 1)\n{\n"
                    "    Method (XOSI, 1) { Return (Ones) }\n}\n",
                    folder.path() / "ACPI", "SSDT-XOSI");
    const std::string file = configFile.string();
    struct Row {
        const char *name;
        std::string text;
        int status;
        std::string says; // on standard error where refused, else on standard output
    } rows[] = {
        {"query renamed already", config(rename("old brightness patch", kQ37, kXq37)), 2,
         file + ": ACPI -> Patch entry 0 (\"old brightness patch\") renames _Q37 to XQ37, and the patch renames _Q37 "
                "to XQ37: disable that entry and the table it goes with"},
        {"table defines the query", config("", add("SSDT-OLD.aml")), 2,
         file + ": ACPI -> Add entry 0, " + (folder.path() / "ACPI" / "SSDT-OLD.aml").string() +
             " defines _Q37 too, as the patch's table does"},
        {"_OSI renamed", config(rename("", kOsi, kXosi)), 0,
         file + ": ACPI -> Patch entry 0 renames _OSI to XOSI: the firmware then asks XOSI"},
        {"_OSI renamed: the run sees Windows", config(rename("", kOsi, kXosi)), 0,
         "the run answered _OSI as Windows does, as the rename makes the firmware see it"},
        {"table not beside the config", config("", add("SSDT-GONE.aml")), 0,
         file + ": ACPI -> Add entry 0: not checked, nor loaded for the proof: " +
             (folder.path() / "ACPI" / "SSDT-GONE.aml").string() + ": cannot be read: No such file or directory"},
        {"a table of the owner's loaded with the proof", config(rename("", kOsi, kXosi), add("SSDT-XOSI.aml")), 0,
         file + ": ACPI -> Add entry 0, " + (folder.path() / "ACPI" / "SSDT-XOSI.aml").string() +
             " defines none of the queries the patch adds, and was loaded with the tables for the proof"},
        {"NUL byte", std::string("<plist>\0</plist>", 16), 2,
         "marvane-sim: " + file + ": line 1 holds a NUL byte, which no property list may hold"},
        {"deep nesting", "<plist>" + repeated("<array>", 200000) + "</plist>", 2,
         "marvane-sim: " + file + ": line 1 nests elements deeper than 32 levels"},
        {"no property list", "config", 2, "marvane-sim: " + file + ": not an XML property list holding a dictionary"},
        {"field of another type", config("<dict><key>Enabled</key><true/><key>Find</key><string>EC0_</string></dict>"),
         2, "marvane-sim: " + file + ": ACPI -> Patch entry 0: Find is no data, the type OpenCore reads"},
        {"earlier kext entry",
         "<plist><dict><key>Kernel</key><dict><key>Add</key><array><dict><key>BundlePath</key><string>Marvane.kext"
         "</string><key>Enabled</key><true/></dict></array></dict></dict></plist>",
         0, file + ": Kernel -> Add entry 0 loads Marvane.kext already: replace it with the kit's entry"},
    };
    for (const Row &row : rows) {
        std::ofstream(configFile, std::ios::binary | std::ios::trunc) << row.text;
        SimulatorRun run = simulate({"patch", dump.string(), "-o", kit.string(), "--config", file});
        EXPECT_EQ(run.status, row.status) << row.name << ": " << run.err;
        const std::string &said = row.status == 0 ? run.out : run.err;
        EXPECT_NE(said.find(row.says), std::string::npos) << row.name << ": " << said;
        EXPECT_EQ(std::filesystem::exists(kit), row.status == 0) << row.name;
        std::filesystem::remove_all(kit);
    }
}

} // namespace
