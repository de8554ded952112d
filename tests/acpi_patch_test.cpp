// The ACPI patch that makes a notebook's brightness and power-source queries reach the driver:
// made from the notebook's tables, applied to them as the boot loader would, and run.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecSession.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/patch/OpenCoreConfig.h"
#include "sim/patch/PatchError.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"
#include "sim/text/Pattern.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sim::AcpiTable;
using sim::PatchDescription;
using sim::QueryEffect;

const std::filesystem::path kClasses = MARVANE_TESTS_DIR "/firmware/classes";
constexpr auto kRaises = QueryEffect::RaisesPanel;
constexpr auto kLowers = QueryEffect::LowersPanel;
constexpr auto kAdapter = QueryEffect::NotifiesAcAdapter;

// The notebook made of these ASL sources, as a folder of tables.
void compileInto(const std::vector<std::string> &sources, const std::filesystem::path &folder) {
    std::string iasl = sim::findTool("iasl", "acpica-tools").string();
    for (const std::string &source : sources) {
        std::filesystem::path out = folder / std::filesystem::path(source).stem();
        sim::ToolRun run = sim::runTool({iasl, "-p", out.string(), (kClasses / source).string()}, folder,
                                        std::chrono::seconds(30));
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
}

// The same as the patch reads it: its tables as bytes.
std::vector<AcpiTable> compiled(const std::vector<std::string> &sources) {
    sim::TempFolder folder;
    compileInto(sources, folder.path());
    return sim::readFirmwareTables(folder.path());
}

std::vector<uint8_t> bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint8_t sum(const std::vector<uint8_t> &table) {
    uint8_t total = 0;
    for (uint8_t b : table)
        total = static_cast<uint8_t>(total + b);
    return total;
}

// The tables loaded into acpiexec, each query run there: what it notified the VPC device with.
class LoadedTables {
public:
    // ecDevice: where the OS connects the EC's region (_REG), as it does before any query can
    // come, so that what the queries read of the EC (the adapter's state) is there.
    LoadedTables(const std::vector<AcpiTable> &tables, const std::string &vpcDevice, const std::string &ecDevice = {}) {
        // As a folder dump: the way the patched tables reach the interpreter.
        std::filesystem::path dump = folder_.path() / "tables";
        std::filesystem::create_directory(dump);
        sim::writeFirmwareTables(tables, dump);
        std::vector<std::filesystem::path> files = sim::firmwareTables(dump, folder_.path());
        EXPECT_EQ(files.size(), tables.size());
        session_ = std::make_unique<sim::AcpiExecSession>(files, folder_.path());
        if (!ecDevice.empty())
            session_->execute(ecDevice + "._REG", "0x3 0x1");
        vpcNode_ = sim::acpiexec::readNamespace(session_->command(sim::acpiexec::listNamespace(vpcDevice))).node;
        EXPECT_NE(vpcNode_, "") << vpcDevice;
    }

    // Sorted: acpiexec's notifications run on threads of their own, so the order of two is not
    // the AML's.
    std::vector<uint32_t> vpcCodes(const std::string &query) {
        // A Notify prints from a thread of its own, which may come after the prompt: the next
        // command's output holds it then.
        std::string output = session_->command(sim::acpiexec::execute(query));
        output += session_->command(sim::acpiexec::listNamespace(query));
        std::vector<uint32_t> codes;
        for (const sim::DeviceNotify &notify : sim::acpiexec::readNotifications(output))
            if (notify.node == vpcNode_)
                codes.push_back(notify.value);
        std::sort(codes.begin(), codes.end());
        return codes;
    }

private:
    sim::TempFolder folder_;
    std::unique_ptr<sim::AcpiExecSession> session_;
    std::string vpcNode_;
};

std::vector<std::string> externals(const std::string &asl) {
    std::vector<std::string> lines;
    std::istringstream in(asl);
    for (std::string line; std::getline(in, line);)
        if (line.find("External (") != std::string::npos)
            lines.push_back(line.substr(line.find_first_not_of(' ')));
    return lines;
}

struct Shape {
    std::string name;
    std::vector<std::string> sources;
    PatchDescription description;
    // What each query notifies the VPC device with once patched.
    std::map<std::string, std::vector<uint32_t>> patched;
    std::vector<std::string> externals;
};

const std::string kEc = "\\_SB.PCI0.LPCB.EC0";

std::vector<Shape> shapes() {
    return {
        {"OnePair",
         {"patch-one-pair.asl"},
         {kEc + ".VPC0", "", {{kEc + "._Q11", "DSDT", "ONEPAIR", kLowers}, {kEc + "._Q12", "DSDT", "ONEPAIR", kRaises}}},
         {{kEc + "._Q11", {0x11}}, {kEc + "._Q12", {0x12}}},
         {"External (\\_SB.PCI0.LPCB.EC0, DeviceObj)", "External (\\_SB.PCI0.LPCB.EC0.VPC0, DeviceObj)",
          "External (\\_SB.PCI0.LPCB.EC0.XQ11, MethodObj)", "External (\\_SB.PCI0.LPCB.EC0.XQ12, MethodObj)"}},
        {"TwoPairsInTwoTables",
         {"patch-two-pairs.asl", "patch-two-pairs-ssdt.asl"},
         {kEc + ".VPC0",
          "",
          {{kEc + "._Q70", "DSDT", "TWOPAIRS", kRaises},
           {kEc + "._Q71", "DSDT", "TWOPAIRS", kLowers},
           {kEc + "._Q90", "SSDT", "BRIGHT", kRaises},
           {kEc + "._Q91", "SSDT", "BRIGHT", kLowers}}},
         // The SSDT's own 0x80 still reaches the driver, besides the patch's code.
         {{kEc + "._Q70", {0x12}}, {kEc + "._Q71", {0x11}}, {kEc + "._Q90", {0x12, 0x80}}, {kEc + "._Q91", {0x11, 0x80}}},
         {}},
        {"AcAdapter",
         {"patch-ac-adapter.asl"},
         {"\\_SB.EC0.VPC0",
          "\\_SB.ADP0",
          {{"\\_SB.EC0._Q37", "DSDT", "ACADAPT", kAdapter}, {"\\_SB.EC0._Q38", "DSDT", "ACADAPT", kAdapter}}},
         // _PSR is read after the original has set it: plugged in is 87, pulled out 88.
         {{"\\_SB.EC0._Q37", {0x57}}, {"\\_SB.EC0._Q38", {0x58}}},
         {"External (\\_SB.EC0, DeviceObj)", "External (\\_SB.EC0.VPC0, DeviceObj)",
          "External (\\_SB.ADP0._PSR, MethodObj)", "External (\\_SB.EC0.XQ37, MethodObj)",
          "External (\\_SB.EC0.XQ38, MethodObj)"}},
    };
}

// Each shape: every rename matches once where the boot loader looks, every changed table sums
// to zero, and in acpiexec each query reaches the VPC device with the driver's code, which the
// unpatched query never sends.
TEST(AcpiPatch, QueriesNotifyTheDriverOnceThePatchIsApplied) {
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(shape.name);
        std::vector<AcpiTable> tables = compiled(shape.sources);
        sim::AcpiPatch patch = sim::makeAcpiPatch(tables, shape.description);
        ASSERT_EQ(patch.renames.size(), shape.description.queries.size());
        for (const sim::TableRename &rename : patch.renames)
            EXPECT_EQ(sim::renameMatches(tables, rename), 1u) << rename.comment;
        if (!shape.externals.empty()) {
            EXPECT_EQ(externals(patch.ssdtAsl), shape.externals) << patch.ssdtAsl;
        }

        std::vector<AcpiTable> patched = sim::applyAcpiPatch(tables, patch);
        ASSERT_EQ(patched.size(), tables.size() + 1);
        for (size_t i = 0; i < tables.size(); ++i) {
            EXPECT_EQ(sum(patched[i].bytes), 0) << patched[i].signature;
            EXPECT_NE(patched[i].bytes, tables[i].bytes) << patched[i].signature << " holds a renamed query";
        }
        LoadedTables before(tables, shape.description.vpcDevice);
        LoadedTables after(patched, shape.description.vpcDevice);
        for (const auto &[query, codes] : shape.patched) {
            EXPECT_EQ(after.vpcCodes(query), codes) << query;
            for (uint32_t code : before.vpcCodes(query))
                EXPECT_EQ(code, 0x80u) << query << " unpatched";
        }
    }
}

// The driver steps the panel on every 0x57 and 0x58, and an adapter's query may fire where the
// source did not change: the patch tells only a change of _PSR's answer.
TEST(AcpiPatch, PowerSourceIsToldOnlyWhereItChanged) {
    std::vector<AcpiTable> tables = compiled({"patch-adapter-unheard.asl"});
    sim::AcpiPatch patch = sim::makeAcpiPatch(
        tables, {"\\_SB.EC0.VPC0",
                 "\\_SB.ADP0",
                 {{"\\_SB.EC0._Q37", "DSDT", "ACNOTIFY", kAdapter}, {"\\_SB.EC0._Q38", "DSDT", "ACNOTIFY", kAdapter}}});
    LoadedTables loaded(sim::applyAcpiPatch(tables, patch), "\\_SB.EC0.VPC0");
    const std::pair<const char *, std::vector<uint32_t>> presses[] = {
        {"\\_SB.EC0._Q38", {0x58}}, {"\\_SB.EC0._Q38", {}}, {"\\_SB.EC0._Q38", {}},
        {"\\_SB.EC0._Q37", {0x57}}, {"\\_SB.EC0._Q37", {}},   {"\\_SB.EC0._Q38", {0x58}},
    };
    for (size_t i = 0; i < std::size(presses); ++i)
        EXPECT_EQ(loaded.vpcCodes(presses[i].first), presses[i].second) << "press " << i << ": " << presses[i].first;
}

TEST(AcpiPatch, RenameIsTheNameAloneWhereItIsUniqueElseItsMethodsHeader) {
    sim::TableRename alone = sim::renameQuery(compiled({"patch-one-pair.asl"}), {kEc + "._Q11", "DSDT", "ONEPAIR", kLowers});
    EXPECT_EQ(alone.find, bytes("_Q11"));
    EXPECT_EQ(alone.replace, bytes("XQ11"));
    EXPECT_EQ(alone.tableSignature, "DSDT");
    EXPECT_EQ(alone.oemTableId, std::string("ONEPAIR\0", 8));
    EXPECT_EQ(alone.comment, "Marvane, brightness down: rename _Q11 to XQ11");

    // _Q11 is also called from BRTD: the Method op, its length, the name and its flags.
    std::vector<AcpiTable> repeated = compiled({"patch-repeated-name.asl"});
    sim::TableRename header = sim::renameQuery(repeated, {"\\_SB.EC0._Q11", "DSDT", "REPEATED", kLowers});
    ASSERT_EQ(header.find.size(), 7u);
    EXPECT_EQ(header.find[0], 0x14);
    EXPECT_EQ(std::vector<uint8_t>(header.find.begin() + 2, header.find.end()),
              (std::vector<uint8_t>{'_', 'Q', '1', '1', 0x00}));
    std::vector<uint8_t> expected = header.find;
    expected[2] = 'X';
    EXPECT_EQ(header.replace, expected);
    EXPECT_EQ(sim::renameMatches(repeated, header), 1u);
    EXPECT_EQ(sim::occurrences(repeated[0].bytes, bytes("_Q11")), 2u);

    // Method (_Q11) { Return (One) }, then its header again in a buffer that ends the table
    // (no method: its package would run past the end): no bytes of its own are unique.
    std::vector<uint8_t> aml = {0x14, 0x08, '_', 'Q', '1', '1', 0x00, 0xa4, 0x01,
                                0x11, 0x0a, 0x0a, 0x07, 0x14, 0x08, '_', 'Q', '1', '1', 0x00};
    AcpiTable lookalike{"DSDT", bytes(std::string("DSDT\0\0\0\0\2\0MARVANLOOKLIKE", 24))};
    lookalike.bytes.resize(36);
    lookalike.bytes.insert(lookalike.bytes.end(), aml.begin(), aml.end());
    lookalike.bytes[4] = static_cast<uint8_t>(lookalike.bytes.size());
    sim::fixChecksum(lookalike.bytes);
    try {
        sim::renameQuery({lookalike}, {"\\_SB.EC0._Q11", "DSDT", "LOOKLIKE", kLowers});
        ADD_FAILURE() << "renamed";
    } catch (const sim::PatchError &e) {
        EXPECT_STREQ(e.what(), "\\_SB.EC0._Q11: neither its name nor its method's header is unique in DSDT "
                               "\"LOOKLIKE\", so it cannot be renamed safely");
    }
}

// What cannot be patched is said, and nothing is made.
TEST(AcpiPatch, RefusesWhatCannotBePatchedSafely) {
    std::vector<AcpiTable> repeated = compiled({"patch-repeated-name.asl"});
    const std::string vpc = "\\_SB.EC0.VPC0";
    struct Case {
        std::string name;
        PatchDescription description;
        std::string message;
    } cases[] = {
        {"no query", {vpc, "", {}}, "no EC query to patch: none of the notebook's queries notifies the panel or the AC adapter"},
        {"only a query that steps either way", {vpc, "", {}, {}, {}, {{"\\_SB.EC0._Q1C", "DSDT", "REPEATED", "BRDR"}}},
         "no EC query to patch: \\_SB.EC0._Q1C steps the panel up or down as BRDR read, and its runs here sent neither "
         "step: no one code is right for it, so the patch leaves it out"},
        {"defined twice", {vpc, "", {{"\\_SB.EC0._Q12", "DSDT", "REPEATED", kRaises}}},
         "\\_SB.EC0._Q12: DSDT \"REPEATED\" defines 2 methods _Q12, and a rename cannot tell them apart"},
        {"new name taken", {vpc, "", {{"\\_SB.EC0._Q13", "DSDT", "REPEATED", kRaises}}},
         "\\_SB.EC0._Q13: cannot be renamed to XQ13, a name that DSDT \"REPEATED\" already holds"},
        {"not defined", {vpc, "", {{"\\_SB.EC0._Q99", "DSDT", "REPEATED", kRaises}}},
         "\\_SB.EC0._Q99: no DSDT of the notebook defines a method _Q99"},
        {"no such table", {vpc, "", {{"\\_SB.EC0._Q11", "SSDT", "REPEATED", kLowers}}},
         "\\_SB.EC0._Q11: no SSDT of the notebook defines a method _Q11"},
        {"no query method", {vpc, "", {{"\\_SB.EC0.BRTD", "DSDT", "REPEATED", kLowers}}},
         "\\_SB.EC0.BRTD: not an EC query method (_Qxx) in a device"},
        {"listed twice",
         {vpc, "", {{"\\_SB.EC0._Q11", "DSDT", "REPEATED", kLowers}, {"\\_SB.EC0._Q11", "DSDT", "REPEATED", kRaises}}},
         "\\_SB.EC0._Q11: listed twice"},
        {"adapter query without adapter", {vpc, "", {{"\\_SB.EC0._Q11", "DSDT", "REPEATED", kAdapter}}},
         "\\_SB.EC0._Q11 notifies the AC adapter, but no ACPI0003 device is given"},
        {"bad path", {"\\_SB.EC0.VPC00", "", {{"\\_SB.EC0._Q11", "DSDT", "REPEATED", kLowers}}},
         "\\_SB.EC0.VPC00: \"VPC00\" is no ACPI name"},
    };
    for (const Case &c : cases) {
        try {
            sim::makeAcpiPatch(repeated, c.description);
            ADD_FAILURE() << c.name << ": made a patch";
        } catch (const sim::PatchError &e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }

    // Tables that were patched already: the rename no longer matches, and is not applied twice.
    std::vector<AcpiTable> tables = compiled({"patch-one-pair.asl"});
    sim::AcpiPatch patch = sim::makeAcpiPatch(tables, {kEc + ".VPC0", "", {{kEc + "._Q11", "DSDT", "ONEPAIR", kLowers}}});
    std::vector<AcpiTable> once = sim::applyAcpiPatch(tables, patch);
    EXPECT_THROW(
        {
            try {
                sim::applyAcpiPatch(once, patch);
            } catch (const sim::PatchError &e) {
                EXPECT_STREQ(e.what(), "Marvane, brightness down: rename _Q11 to XQ11: its bytes match 0 times in DSDT, not once");
                throw;
            }
        },
        sim::PatchError);
}

std::string stringAt(plist_t dict, const char *key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!PLIST_IS_STRING(node))
        return "(not a string)";
    char *value = nullptr;
    plist_get_string_val(node, &value);
    std::string text(value);
    free(value);
    return text;
}

std::vector<uint8_t> dataAt(plist_t dict, const char *key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!PLIST_IS_DATA(node))
        return bytes("(not data)");
    char *value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &value, &length);
    std::vector<uint8_t> data(value, value + length);
    free(value);
    return data;
}

// The fragment read back as the boot loader's configuration reads it: each field there, with
// OpenCore's type, and the renames' bytes as they were made.
TEST(AcpiPatch, OpenCoreFragmentReadsBackThroughLibplist) {
    std::vector<AcpiTable> tables = compiled({"patch-two-pairs.asl", "patch-two-pairs-ssdt.asl"});
    sim::AcpiPatch patch = sim::makeAcpiPatch(
        tables, {kEc + ".VPC0", "", {{kEc + "._Q70", "DSDT", "TWOPAIRS", kRaises}, {kEc + "._Q90", "SSDT", "BRIGHT", kRaises}}});
    std::string xml = sim::openCoreConfig(sim::defaultKextBuild(), {}, "SSDT-MARVANE.aml", patch.renames);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    ASSERT_TRUE(PLIST_IS_DICT(root)) << xml;
    plist_t acpi = plist_dict_get_item(root, "ACPI");
    plist_t add = plist_dict_get_item(acpi, "Add");
    plist_t patches = plist_dict_get_item(acpi, "Patch");
    ASSERT_TRUE(PLIST_IS_ARRAY(add) && PLIST_IS_ARRAY(patches)) << xml;
    ASSERT_EQ(plist_array_get_size(add), 1u);
    plist_t ssdt = plist_array_get_item(add, 0);
    EXPECT_EQ(stringAt(ssdt, "Path"), "SSDT-MARVANE.aml");
    EXPECT_TRUE(PLIST_IS_STRING(plist_dict_get_item(ssdt, "Comment")));
    EXPECT_TRUE(PLIST_IS_BOOLEAN(plist_dict_get_item(ssdt, "Enabled")));

    ASSERT_EQ(plist_array_get_size(patches), 2u);
    const std::map<std::string, plist_type> fields = {
        {"Base", PLIST_STRING},  {"BaseSkip", PLIST_UINT},   {"Comment", PLIST_STRING},      {"Count", PLIST_UINT},
        {"Enabled", PLIST_BOOLEAN}, {"Find", PLIST_DATA},    {"Limit", PLIST_UINT},          {"Mask", PLIST_DATA},
        {"OemTableId", PLIST_DATA}, {"Replace", PLIST_DATA}, {"ReplaceMask", PLIST_DATA},    {"Skip", PLIST_UINT},
        {"TableLength", PLIST_UINT}, {"TableSignature", PLIST_DATA}};
    for (uint32_t i = 0; i < 2; ++i) {
        plist_t entry = plist_array_get_item(patches, i);
        EXPECT_EQ(plist_dict_get_size(entry), fields.size());
        for (const auto &[key, type] : fields)
            EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entry, key.c_str())), type) << key;
        EXPECT_EQ(dataAt(entry, "Find"), patch.renames[i].find);
        EXPECT_EQ(dataAt(entry, "Replace"), patch.renames[i].replace);
        EXPECT_EQ(stringAt(entry, "Comment"), patch.renames[i].comment);
        uint64_t count = 0;
        plist_get_uint_val(plist_dict_get_item(entry, "Count"), &count);
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(dataAt(plist_array_get_item(patches, 0), "TableSignature"), bytes("DSDT"));
    EXPECT_EQ(dataAt(plist_array_get_item(patches, 0), "OemTableId"), bytes(std::string("TWOPAIRS", 8)));
    EXPECT_EQ(dataAt(plist_array_get_item(patches, 1), "TableSignature"), bytes("SSDT"));
    EXPECT_EQ(dataAt(plist_array_get_item(patches, 1), "OemTableId"), bytes(std::string("BRIGHT\0\0", 8)));
    plist_free(root);
}

TEST(AcpiPatch, WritesTheOwnersFiles) {
    std::vector<AcpiTable> tables = compiled({"patch-one-pair.asl"});
    sim::AcpiPatch patch = sim::makeAcpiPatch(tables, {kEc + ".VPC0", "", {{kEc + "._Q12", "DSDT", "ONEPAIR", kRaises}}});
    sim::TempFolder out;
    sim::writeAcpiPatch(patch, out.path() / "patch");
    auto read = [&](const std::string &name) {
        std::ifstream in(out.path() / "patch" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read("SSDT-MARVANE.dsl"), patch.ssdtAsl);
    EXPECT_EQ(bytes(read("SSDT-MARVANE.aml")), patch.ssdtAml);
    EXPECT_EQ(read("config-fragment.plist"), sim::openCoreConfig(sim::defaultKextBuild(), {}, "SSDT-MARVANE.aml", patch.renames));
    std::string readme = read("README.md");
    for (const char *part : {"EFI/OC/ACPI/", "\"Marvane, brightness up: rename _Q12 to XQ12\": in the DSDT whose OEM "
                                             "table id is \"ONEPAIR\", replaces the 4 bytes 5F513132 with 58513132"})
        EXPECT_NE(readme.find(part), std::string::npos) << part << "\n" << readme;

    std::ofstream(out.path() / "file") << "";
    EXPECT_THROW(sim::writeAcpiPatch(patch, out.path() / "file" / "patch"), sim::PatchError);
}

// Every real notebook of tests/firmware, its queries described by hand as the probe of its EC
// queries finds them: the patch is made, the SSDT compiles, acpiexec loads the patched tables
// and each query then notifies the driver.
struct RealNotebook {
    std::string dump;
    PatchDescription description;
    // The brightness queries and the driver's code that each sends once patched, besides what
    // the notebook's own AML sends.
    std::map<std::string, uint32_t> patched;
    // The adapter queries run, which then send 87 or 88 as the adapter's _PSR answers.
    std::vector<std::string> powerSource;
};

TEST(AcpiPatch, RealNotebooksReachTheDriverThroughTheirOwnQueries) {
    const std::string lpcb = "\\_SB.PCI0.LPCB.EC0.", lpc0 = "\\_SB.PCI0.LPC0.EC0.";
    const RealNotebook notebooks[] = {
        {realfw::kIdeapad330,
         {lpcb + "VPC0",
          "\\_SB.ADP0",
          {{lpcb + "_Q11", "DSDT", "CB-01", kLowers}, {lpcb + "_Q12", "DSDT", "CB-01", kRaises},
           {lpcb + "_Q37", "DSDT", "CB-01", kAdapter}}},
         {{lpcb + "_Q11", 0x11}, {lpcb + "_Q12", 0x12}},
         {lpcb + "_Q37"}},
        {realfw::kZ580,
         {lpcb + "VPC0",
          "\\_SB.ACAD",
          {{lpcb + "_Q70", "DSDT", "IVB-CPT", kRaises}, {lpcb + "_Q71", "DSDT", "IVB-CPT", kLowers},
           {lpcb + "_Q90", "DSDT", "IVB-CPT", kRaises}, {lpcb + "_Q91", "DSDT", "IVB-CPT", kLowers},
           {lpcb + "_Q26", "DSDT", "IVB-CPT", kAdapter}, {lpcb + "_Q27", "DSDT", "IVB-CPT", kAdapter}}},
         {{lpcb + "_Q70", 0x12}, {lpcb + "_Q71", 0x11}, {lpcb + "_Q90", 0x12}, {lpcb + "_Q91", 0x11}},
         {lpcb + "_Q26", lpcb + "_Q27"}},
        {realfw::kB570e,
         {lpcb + "VPC0",
          lpcb + "ADP1",
          {{lpcb + "_Q1C", "DSDT", "SNB-CPT", kRaises}, {lpcb + "_Q1D", "DSDT", "SNB-CPT", kLowers},
           {lpcb + "_Q50", "DSDT", "SNB-CPT", kAdapter}, {lpcb + "_Q51", "DSDT", "SNB-CPT", kAdapter}}},
         {{lpcb + "_Q1C", 0x12}, {lpcb + "_Q1D", 0x11}},
         {lpcb + "_Q50", lpcb + "_Q51"}},
        {realfw::kG50,
         {lpc0 + "VPC0",
          "\\_SB.PCI0.LPC0.ACAD",
          {{lpc0 + "_Q11", "DSDT", "CB-01", kLowers}, {lpc0 + "_Q12", "DSDT", "CB-01", kRaises},
           {lpc0 + "_Q37", "DSDT", "CB-01", kAdapter}, {lpc0 + "_Q38", "DSDT", "CB-01", kAdapter}}},
         {{lpc0 + "_Q11", 0x11}, {lpc0 + "_Q12", 0x12}},
         // Not run: its _PSR calls the graphics' ALIB, whose loops never pause and so each last
         // acpiexec's loop time-out of a real second.
         {}},
        {realfw::kIdeapad330S,
         {"\\_SB.PCI0.LPCB.H_EC.VPC0",
          "\\_SB.PCI0.LPCB.H_EC.ADP1",
          {{"\\_SB.PCI0.LPCB.H_EC._Q02", "DSDT", "CB-01", kLowers}, {"\\_SB.PCI0.LPCB.H_EC._Q03", "DSDT", "CB-01", kRaises},
           {"\\_SB.PCI0.LPCB.H_EC._Q0A", "DSDT", "CB-01", kAdapter}}},
         {{"\\_SB.PCI0.LPCB.H_EC._Q02", 0x11}, {"\\_SB.PCI0.LPCB.H_EC._Q03", 0x12}},
         // Not run: its _Q0A calls \_SB.PCI0.GFX0.AFN2, which no table of the dump defines, so the
         // original aborts (AE_NOT_FOUND) before the patch's notification, as it would on the OS.
         {}},
        {realfw::kLegion5,
         {lpc0 + "VPC0",
          "\\_SB.ADP0",
          {{lpc0 + "_Q11", "DSDT", "CB-01", kLowers}, {lpc0 + "_Q12", "DSDT", "CB-01", kRaises},
           {lpc0 + "_Q25", "DSDT", "CB-01", kAdapter}, {lpc0 + "_Q37", "DSDT", "CB-01", kAdapter},
           {lpc0 + "_Q38", "DSDT", "CB-01", kAdapter}}},
         {{lpc0 + "_Q11", 0x11}, {lpc0 + "_Q12", 0x12}},
         {lpc0 + "_Q25", lpc0 + "_Q37", lpc0 + "_Q38"}},
        {realfw::kIdeapad3,
         {lpcb + "VPC0",
          "\\_SB.ADP0",
          {{lpcb + "_Q11", "DSDT", "CB-01", kLowers}, {lpcb + "_Q12", "DSDT", "CB-01", kRaises},
           {lpcb + "_Q25", "DSDT", "CB-01", kAdapter}, {lpcb + "_Q37", "DSDT", "CB-01", kAdapter},
           {lpcb + "_Q38", "DSDT", "CB-01", kAdapter}}},
         {{lpcb + "_Q11", 0x11}, {lpcb + "_Q12", 0x12}},
         {lpcb + "_Q25", lpcb + "_Q37", lpcb + "_Q38"}},
    };
    for (const RealNotebook &notebook : notebooks) {
        SCOPED_TRACE(notebook.dump);
        std::vector<AcpiTable> tables = sim::readFirmwareTables(realfw::kFirmwareDir / notebook.dump);
        sim::AcpiPatch patch = sim::makeAcpiPatch(tables, notebook.description);
        for (const sim::TableRename &rename : patch.renames)
            EXPECT_EQ(sim::renameMatches(tables, rename), 1u) << rename.comment;
        std::vector<AcpiTable> patched = sim::applyAcpiPatch(tables, patch);
        EXPECT_EQ(sum(patched[0].bytes), 0);
        const std::string &vpc = notebook.description.vpcDevice;
        LoadedTables loaded(patched, vpc, vpc.substr(0, vpc.rfind('.')));
        for (const auto &[query, code] : notebook.patched) {
            std::vector<uint32_t> codes = loaded.vpcCodes(query);
            EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << query;
        }
        // Whatever the adapter answers, the first of its queries tells the driver the power
        // source; the others, on the same source, tell it nothing.
        for (const std::string &query : notebook.powerSource) {
            std::vector<uint32_t> codes = loaded.vpcCodes(query);
            if (query == notebook.powerSource.front())
                EXPECT_TRUE(codes == std::vector<uint32_t>{0x57} || codes == std::vector<uint32_t>{0x58}) << query;
            else
                EXPECT_EQ(codes, std::vector<uint32_t>{}) << query;
        }
    }
}

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command on small notebooks: the queries that the driver hears itself (a display output's
// step, the adapter's 0x80) are left as they are, and where that is all, nothing is written;
// the adapter's 0x81, which the driver does not hear, is patched, and the run proves it.
TEST(PatchCommand, LeavesWhatTheDriverHearsAndPatchesTheRest) {
    sim::TempFolder folder;
    std::filesystem::path heard = folder.path() / "heard", unheard = folder.path() / "unheard";
    std::filesystem::path patch = folder.path() / "patch";
    std::filesystem::create_directory(heard);
    std::filesystem::create_directory(unheard);
    compileInto({"patch-one-pair.asl"}, heard);
    compileInto({"patch-adapter-unheard.asl"}, unheard);

    SimulatorRun left = simulate({"patch", heard.string(), "-o", patch.string()});
    ASSERT_EQ(left.status, 0) << left.err;
    EXPECT_EQ(left.out, "\\_SB.PCI0.LPCB.EC0._Q11 (DSDT ONEPAIR) notifies the panel with 0x87, which the driver "
                        "hears itself: left as it is\n"
                        "\\_SB.PCI0.LPCB.EC0._Q12 (DSDT ONEPAIR) notifies the panel with 0x86, which the driver "
                        "hears itself: left as it is\n"
                        "nothing left to patch: the driver hears every query of the panel and the AC adapter "
                        "without it, so the kit holds no ACPI patch\n"
                        "wrote " + patch.string() + ": config-fragment.plist, README.md\n");
    EXPECT_FALSE(std::filesystem::exists(patch / "SSDT-MARVANE.aml"));
    std::filesystem::remove_all(patch);
    SimulatorRun stock = simulate({"--firmware", heard.string(), "-"}, "press brightness-up\n");
    EXPECT_NE(stock.out.find(" key 77 down\n"), std::string::npos) << stock.out;

    SimulatorRun made = simulate({"patch", unheard.string(), "-o", patch.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "\\_SB.EC0._Q37 (DSDT ACNOTIFY) notifies the AC adapter \\_SB.ADP0: the patch adds 0x57 on AC "
                        "or 0x58 on battery, as its _PSR answers where that answer changed\n"
                        "\\_SB.EC0._Q38 (DSDT ACNOTIFY) notifies the AC adapter \\_SB.ADP0: the patch adds 0x57 on AC "
                        "or 0x58 on battery, as its _PSR answers where that answer changed\n"
                        "wrote " + patch.string() + ": SSDT-MARVANE.dsl, SSDT-MARVANE.aml, config-fragment.plist, "
                        "README.md\n");
    const std::string scenario = "press power-ac\nwait 1s\n";
    std::vector<std::string> options{"--firmware", unheard.string(), "--pref", "DimBacklightOnAC/DC=true", "-"};
    SimulatorRun without = simulate(options, scenario);
    options.insert(options.end() - 1, {"--patch", patch.string()});
    SimulatorRun with = simulate(options, scenario);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(without.out.find(" os brightness "), std::string::npos) << without.out;
    for (const char *line : {" sim power-ac (\\_SB.ADP0._PSR reads no bit of EC memory, so it answers what the AML "
                             "holds) runs \\_SB.EC0._Q37 (SSDT FNKEYS): 0x81 to \\_SB.ADP0, 0x57 to the VPC device\n",
                             " os brightness 768\n"})
        EXPECT_NE(with.out.find(line), std::string::npos) << line << "\n" << with.out;
}

// Queries that depend on the notebook's state, heard without the patch: _Q12 notifies only
// when raised again after the _Q11 before it, and the adapter's bit lies in memory that the EC
// keeps apart from its registers.
TEST(OwnTablesRun, QueriesThatDependOnTheNotebooksStateReachTheDriver) {
    sim::TempFolder folder;
    std::filesystem::path dump = folder.path() / "notebook";
    std::filesystem::create_directory(dump);
    compileInto({"patch-firmware-state.asl"}, dump);
    const std::string scenario = "press brightness-down\npress brightness-up\npress brightness-up\n"
                                 "press power-battery\nwait 1s\npress power-ac\nwait 1s\n";
    SimulatorRun run = simulate({"--firmware", dump.string(), "--pref", "DimBacklightOnAC/DC=true", "-"}, scenario);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line :
         {" sim brightness-up runs \\_SB.PCI0.LPCB.EC0._Q12 (DSDT FWSTATE): no notification\n",
          " sim brightness-up runs \\_SB.PCI0.LPCB.EC0._Q12 (DSDT FWSTATE): 0x86 to \\_SB.PCI0.GFX0.DD1F\n",
          " os brightness 512\n",
          " sim power-battery clears the EC's memory byte at 0xfe802002 bit 0x20 (\\_SB.PCI0.LPCB.EC0.KACS, which "
          "\\_SB.PCI0.LPCB.EC0.ADP1._PSR reads) and runs \\_SB.PCI0.LPCB.EC0._Q50 (DSDT FWSTATE): 0x80 to "
          "\\_SB.PCI0.LPCB.EC0.ADP1\n",
          " os brightness 256\n", " os brightness 512\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(PatchCommand, RefusesWhatItCannotPatchOrIsNotAskedProperly) {
    sim::TempFolder folder;
    std::filesystem::path dump = folder.path() / "notebook", patch = folder.path() / "patch";
    std::filesystem::create_directory(dump);
    compileInto({"aml-mailbox.asl"}, dump);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"patch", dump.string(), "-o", patch.string()},
         "marvane-sim: " + dump.string() + " cannot be patched: no EC query to patch: none of the notebook's queries "
         "notifies the panel or the AC adapter\n"},
        {{"patch", dump.string()}, "marvane-sim: patch needs -o DIR, the folder to write the patch into\n"},
        {{"patch", "-o", patch.string()}, "marvane-sim: patch needs a DUMP\n"},
        {{"--patch", patch.string(), "-"}, "marvane-sim: --patch needs --firmware DUMP, the tables it patches\n"},
        {{"--firmware", dump.string(), "--patch", patch.string(), "-"},
         "marvane-sim: " + (patch / "config-fragment.plist").string() + ": cannot be read: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SimulatorRun run = simulate(c.args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(patch)) << "nothing is written for a notebook that cannot be patched";
}

// The owner's files are what the proof reads, so a fragment that says something else than what
// was proven (a table outside the folder, a rename applied more than once) is refused.
TEST(InstalledPatch, RefusesFragmentsThatSayOtherThanWhatWasProven) {
    std::vector<AcpiTable> tables = compiled({"patch-one-pair.asl"});
    sim::AcpiPatch patch = sim::makeAcpiPatch(tables, {kEc + ".VPC0", "", {{kEc + "._Q11", "DSDT", "ONEPAIR", kLowers}}});
    sim::TempFolder out;
    sim::writeAcpiPatch(patch, out.path());
    sim::InstalledPatch read = sim::readInstalledPatch(out.path());
    ASSERT_EQ(read.added.size(), 1u);
    EXPECT_EQ(read.added[0].bytes, patch.ssdtAml);
    ASSERT_EQ(read.patches.size(), 1u);
    EXPECT_EQ(read.patches[0].patch.find, patch.renames[0].find);
    EXPECT_EQ(read.patches[0].patch.replace, patch.renames[0].replace);
    EXPECT_EQ(read.patches[0].patch.oemTableId, patch.renames[0].oemTableId);
    EXPECT_EQ(read.patches[0].patch.count, 1u);

    const std::string fragment = readText(out.path() / "config-fragment.plist");
    const std::string file = (out.path() / "config-fragment.plist").string();
    struct Case {
        std::string name;
        const char *from;
        std::string to;
        std::string error;
    } cases[] = {
        {"table outside the folder", "SSDT-MARVANE.aml", "../SSDT-MARVANE.aml",
         file + ": ACPI -> Add entry 0: Path \"../SSDT-MARVANE.aml\" is no path inside the patch's folder"},
        {"no property list", "<plist[^]*", "", file + ": not an XML property list holding a dictionary"},
    };
    for (const Case &c : cases) {
        std::string changed = sim::Pattern(c.from).replaceAll(fragment, c.to);
        ASSERT_NE(changed, fragment) << c.name;
        std::ofstream(out.path() / "config-fragment.plist", std::ios::binary | std::ios::trunc) << changed;
        try {
            sim::readInstalledPatch(out.path());
            ADD_FAILURE() << c.name << ": read";
        } catch (const sim::PatchError &e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
}

} // namespace
