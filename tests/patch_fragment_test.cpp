// The fragment as OpenCore takes it: each ACPI -> Patch entry applied to the tables it matches
// with its masks, Skip, Count, Limit and Base, what OpenCore refuses refused, and the Add entries'
// tables read from the patch's folder only.
#include "ScopedVariable.h"
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/patch/AcpiPatchEntry.h"
#include "sim/patch/AmlPathOffset.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/patch/PatchError.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"
#include "sim/text/Pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using sim::AcpiPatchEntry;
using sim::AcpiTable;

std::vector<uint8_t> bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A table of that signature, OEM table id (8 bytes) and body, behind a 36-byte header.
AcpiTable table(const std::string &signature, const std::string &oemTableId, const std::string &body) {
    std::string header = signature + std::string(4, '\0') + std::string(2, '\0') + "MARVAN" + oemTableId +
                         std::string(12, '\0');
    std::vector<uint8_t> all = bytes(header + body);
    uint32_t length = static_cast<uint32_t>(all.size());
    for (int i = 0; i < 4; ++i)
        all[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    sim::fixChecksum(all);
    return {signature, all};
}

std::string body(const AcpiTable &t) { return std::string(t.bytes.begin() + 36, t.bytes.end()); }

uint8_t sum(const std::vector<uint8_t> &all) {
    uint8_t total = 0;
    for (uint8_t b : all)
        total = static_cast<uint8_t>(total + b);
    return total;
}

AcpiPatchEntry entry(const std::string &find, const std::string &replace) {
    AcpiPatchEntry e;
    e.find = bytes(find);
    e.replace = bytes(replace);
    return e;
}

TEST(AcpiPatchEntry, AppliesAsOpenCoreDoes) {
    const std::string dsdtId = "NOTEBOOK", ssdtId = std::string("KEYS\0\0\0\0", 8);
    struct Row {
        const char *name;
        AcpiPatchEntry entry;
        std::string dsdt, ssdt;  // the bodies afterwards
        size_t replaced;
    };
    auto with = [](AcpiPatchEntry e, auto change) {
        change(e);
        return e;
    };
    const AcpiPatchEntry q11 = entry("_Q11", "XQ11");
    const Row rows[] = {
        {"every table, every match", q11, "XQ11 XQ11 _Q12", "XQ11", 3},
        {"Count in each table", with(q11, [](AcpiPatchEntry &e) { e.count = 1; }), "XQ11 _Q11 _Q12", "XQ11", 2},
        {"Skip in each table", with(q11, [](AcpiPatchEntry &e) { e.skip = 1; }), "_Q11 XQ11 _Q12", "_Q11", 1},
        {"OEM table id, padding included",
         with(q11, [&](AcpiPatchEntry &e) { e.oemTableId = ssdtId; }), "_Q11 _Q11 _Q12", "XQ11", 1},
        {"signature", with(q11, [](AcpiPatchEntry &e) { e.tableSignature = "DSDT"; }), "XQ11 XQ11 _Q12", "_Q11", 2},
        {"table length", with(q11, [](AcpiPatchEntry &e) { e.tableLength = 36 + 4; }), "_Q11 _Q11 _Q12", "XQ11", 1},
        {"Limit counts from the table's start, its header included",
         with(q11, [](AcpiPatchEntry &e) { e.limit = 36 + 8; }), "XQ11 _Q11 _Q12", "XQ11", 2},
        {"Mask: the bits compared",
         with(entry(std::string("_Q1\0", 4), "X"), [](AcpiPatchEntry &e) {
             e.mask = {0xff, 0xff, 0xff, 0x00};
             e.replace = bytes("XQ1?");
             e.replaceMask = {0xff, 0, 0, 0};
         }),
         "XQ11 XQ11 XQ12", "XQ11", 4},
        {"ReplaceMask: the bits replaced",
         with(entry("_Q12", std::string("\0\0\0\x03", 4)), [](AcpiPatchEntry &e) { e.replaceMask = {0, 0, 0, 0x0f}; }),
         "_Q11 _Q11 _Q13", "_Q11", 1},
        {"matches do not overlap, skipped ones either",
         with(entry("Q11 _Q1", "Q22 -Q2"), [](AcpiPatchEntry &e) { e.skip = 1; }), "_Q11 _Q11 _Q12", "_Q11", 0},
        {"nothing matches", entry("_Q99", "XQ99"), "_Q11 _Q11 _Q12", "_Q11", 0},
    };
    for (const Row &row : rows) {
        std::vector<AcpiTable> tables{table("DSDT", dsdtId, "_Q11 _Q11 _Q12"), table("SSDT", ssdtId, "_Q11")};
        EXPECT_EQ(sim::entryFault(row.entry), "") << row.name;
        EXPECT_EQ(sim::applyPatchEntry(tables, row.entry), row.replaced) << row.name;
        EXPECT_EQ(body(tables[0]), row.dsdt) << row.name;
        EXPECT_EQ(body(tables[1]), row.ssdt) << row.name;
        for (const AcpiTable &t : tables)
            EXPECT_EQ(sum(t.bytes), 0) << row.name << ": " << t.signature << "'s checksum";
    }
}

TEST(AcpiPatchEntry, RefusesWhatOpenCoreRefuses) {
    struct Row {
        AcpiPatchEntry entry;
        const char *fault;
    };
    AcpiPatchEntry mask = entry("_Q11", "XQ11"), replaceMask = mask;
    mask.mask = {0xff};
    replaceMask.replaceMask = {0xff, 0xff, 0xff, 0xff, 0xff};
    const Row rows[] = {
        {entry("_Q11", ""), "Replace is empty"},
        {entry("", "XQ11"), "Find is empty"},
        {entry("_Q11", "XQ1"), "Find has 4 bytes and Replace 3"},
        {mask, "Mask has 1 bytes and Find 4"},
        {replaceMask, "ReplaceMask has 5 bytes and Replace 4"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(sim::entryFault(row.entry), row.fault);
}

// AML as a table's body holds it: a package's length (1 to 4 bytes) before its bytes.
std::string package(const std::string &content) {
    for (size_t extra = 0;; ++extra) {
        size_t length = content.size() + 1 + extra;
        if (extra == 0 && length < 64)
            return std::string(1, static_cast<char>(length)) + content;
        if (extra > 0 && length < (size_t{1} << (4 + 8 * extra))) {
            std::string encoded(1, static_cast<char>((extra << 6) | (length & 0x0f)));
            for (size_t i = 0; i < extra; ++i)
                encoded += static_cast<char>(length >> (4 + 8 * i));
            return encoded + content;
        }
    }
}
std::string scope(const std::string &name, const std::string &terms) { return "\x10" + package(name + terms); }
std::string device(const std::string &name, const std::string &terms) { return "\x5b\x82" + package(name + terms); }
std::string method(const std::string &name, const std::string &body) {
    return "\x14" + package(name + std::string(1, '\0') + body);
}

// Scope (\_SB) { Device (EC0) { _Q11, _Q12 } } Scope (\_SB.EC0) { _Q12 again } _Q13: each
// method's body one of `marks`, in that order.
std::string notebookAml(const std::string (&marks)[4]) {
    return scope("\\_SB_", device("EC0_", method("_Q11", marks[0]) + method("_Q12", marks[1]))) +
           scope(std::string("\\\x2f\x02") + "_SB_EC0_", method("_Q12", marks[2])) + method("_Q13", marks[3]);
}

TEST(AcpiPatchEntry, BaseStartsTheSearchWhereOpenCoresLookupFindsThePath) {
    const std::string old = "KEY1", changed = "DONE";
    auto marks = [&](const char *which) {  // '1': that method's body is changed
        std::string all[4];
        for (size_t i = 0; i < 4; ++i)
            all[i] = which[i] == '1' ? changed : old;
        return notebookAml(all);
    };
    const std::string q12 = method("_Q12", old);
    struct Row {
        const char *name, *base;
        uint32_t baseSkip, count, limit;
        const char *dsdt;  // the methods changed
        bool ssdt;         // its own _Q12 at the root changed
    };
    const Row rows[] = {
        {"a method: from its op to the table's end", "\\_SB.EC0._Q12", 0, 0, 0, "0111", false},
        {"Limit counts from the Base", "\\_SB.EC0._Q12", 0, 0, static_cast<uint32_t>(q12.size()), "0100", false},
        {"Limit past the table's end", "\\_SB.EC0._Q12", 0, 0, 100000, "0111", false},
        {"Count after the Base", "\\_SB.EC0._Q12", 0, 1, 0, "0100", false},
        {"BaseSkip: the path's next definition", "\\_SB.EC0._Q12", 1, 1, 0, "0010", false},
        {"BaseSkip past the last", "\\_SB.EC0._Q12", 2, 0, 0, "0000", false},
        {"BaseSkip counted in a byte: 255 finds none", "\\_SB.EC0._Q12", 255, 1, 0, "0000", false},
        {"BaseSkip counted in a byte: 256 is 0", "\\_SB.EC0._Q12", 256, 1, 0, "0100", false},
        {"segments upper-cased and padded, the root optional", "_sb.ec0._q12", 0, 1, 0, "0100", false},
        {"a device: from its op", "\\_SB.EC0", 0, 0, 0, "1111", false},
        {"one segment matches in any scope", "_Q12", 0, 1, 0, "0100", true},
        {"a path not in the table", "\\_SB.EC0._Q99", 0, 0, 0, "0000", false},
        {"segments match only in their scopes", "\\_SB._Q12", 0, 0, 0, "0000", false},
    };
    for (const Row &row : rows) {
        AcpiPatchEntry e = entry(old, changed);
        e.base = row.base;
        e.baseSkip = row.baseSkip;
        e.count = row.count;
        e.limit = row.limit;
        std::vector<AcpiTable> tables{table("DSDT", "NOTEBOOK", marks("0000")), table("SSDT", "KEYS    ", q12)};
        EXPECT_EQ(sim::entryFault(e) + sim::baseFault(e), "") << row.name;
        sim::applyPatchEntry(tables, e);
        EXPECT_EQ(body(tables[0]), marks(row.dsdt)) << row.name;
        EXPECT_EQ(body(tables[1]), row.ssdt ? method("_Q12", changed) : q12) << row.name;
        for (const AcpiTable &t : tables)
            EXPECT_EQ(sum(t.bytes), 0) << row.name << ": " << t.signature << "'s checksum";
    }
}

TEST(AmlPathOffset, IsTheObjectsOpcodeAsOpenCoreFindsIt) {
    const std::string aml = notebookAml({"KEY1", "KEY1", "KEY1", "KEY1"});
    const std::vector<uint8_t> dsdt = table("DSDT", "NOTEBOOK", aml).bytes;
    const size_t q12 = 36 + aml.find(method("_Q12", "KEY1"));
    struct Row {
        const char *base;
        uint8_t occurrence;
        std::optional<size_t> offset;
    };
    const Row rows[] = {
        {"\\_SB.EC0", 1, 36 + 8},  // Scope's op, length, \_SB_, then Device's 0x5B: its second byte
        {"\\_SB.EC0._Q11", 1, 36 + aml.find(method("_Q11", "KEY1"))},
        {"\\_SB.EC0._Q12", 1, q12},
        {"\\_SB.EC0._Q12", 2, 36 + aml.find(method("_Q12", "KEY1"), q12 - 36 + 1)},
        {"\\_SB.EC0._Q12", 0, std::nullopt},
        {"\\_SB.EC0._Q12._Q12", 1, std::nullopt},  // a method holds no object the lookup sees
    };
    for (const Row &row : rows)
        EXPECT_EQ(sim::amlPathOffset(dsdt, row.base, row.occurrence), row.offset) << row.base << " " << +row.occurrence;

    // Cut anywhere or nested past OpenCore's bound, the AML fails the lookup and is never read
    // out of bounds.
    for (size_t cut = 0; cut < dsdt.size(); ++cut)
        EXPECT_FALSE(sim::amlPathOffset({dsdt.begin(), dsdt.begin() + cut}, "\\_SB.EC0._Q13", 1)) << cut;
    auto nested = [](size_t depth) {
        std::string terms = method("DEEP", "");
        for (size_t i = 0; i < depth; ++i)
            terms = scope("LEVL", terms);
        return table("SSDT", "KEYS    ", terms).bytes;
    };
    EXPECT_TRUE(sim::amlPathOffset(nested(10), "DEEP", 1));
    EXPECT_FALSE(sim::amlPathOffset(nested(2000), "DEEP", 1));
}

// On notebooks' own DSDTs: the EC device where the parser follows the AML, nothing on the Z580's,
// whose OperationRegion offsets OpenCore's parser does not take (a ShiftLeft).
TEST(AmlPathOffset, FollowsNotebooksOwnTablesAsFarAsOpenCoreDoes) {
    struct Row {
        const std::string &dump;
        const char *base;
        bool found;
    };
    const Row rows[] = {
        {realfw::kIdeapad330, "\\_SB.PCI0.LPCB.EC0", true},
        {realfw::kG50, "\\_SB.PCI0.LPC0.EC0", true},
        {realfw::kZ580, "\\_SB.PCI0.LPCB.EC0", false},
    };
    for (const Row &row : rows) {
        std::ifstream in(realfw::kFirmwareDir / row.dump);
        std::vector<AcpiTable> tables = sim::readAcpiDump(std::string(std::istreambuf_iterator<char>(in), {}));
        auto dsdt = std::find_if(tables.begin(), tables.end(), [](const AcpiTable &t) { return t.signature == "DSDT"; });
        ASSERT_NE(dsdt, tables.end()) << row.dump;
        std::optional<size_t> found = sim::amlPathOffset(dsdt->bytes, row.base, 1);
        ASSERT_EQ(found.has_value(), row.found) << row.dump;
        if (found) {
            EXPECT_EQ(dsdt->bytes[*found - 1] * 0x100 + dsdt->bytes[*found], 0x5b82) << row.dump << ": a Device's op";
        }
    }
}

TEST(AcpiPatchEntry, ABaseOpenCoresLookupCannotTakeIsFoundInNoTable) {
    struct Row {
        std::string base, fault;  // the fault's reason
    };
    const Row rows[] = {
        {"\\", "it names no object"},
        {"\\_SB..EC0", "it has an empty segment"},
        {"\\_SB.EC0.", "it has an empty segment"},
        {"\\_SB.PCI0.LPCB.EC0._Q120", "its segment \"_Q120\" is longer than 4 characters"},
        {"^_SB.EC0", "its segment \"^_SB\" holds a character other than a letter, a digit or '_'"},
        {"\\_SB/EC0", "its segment \"_SB/EC0\" is longer than 4 characters"},
        {"\\_SB.E-0", "its segment \"E-0\" holds a character other than a letter, a digit or '_'"},
    };
    for (const Row &row : rows) {
        AcpiPatchEntry e = entry("KEY1", "DONE");
        e.base = row.base;
        EXPECT_EQ(sim::baseFault(e), "Base \"" + row.base + "\" is no path that OpenCore's lookup takes (" + row.fault +
                                         "), so it finds it in no table");
        std::vector<AcpiTable> tables{table("DSDT", "NOTEBOOK", notebookAml({"KEY1", "KEY1", "KEY1", "KEY1"}))};
        EXPECT_EQ(sim::applyPatchEntry(tables, e), 0u) << row.base;
    }
    AcpiPatchEntry empty = entry("", "DONE");
    EXPECT_EQ(sim::entryFault(empty), "Find is empty");
    empty.base = "\\_SB.EC0._Q12";
    EXPECT_EQ(sim::entryFault(empty), "") << "OpenCore takes an empty Find with a Base";
    EXPECT_EQ(sim::baseFault(empty), "Find is empty with a Base, where OpenCore compares Replace's length of bytes "
                                     "that the entry does not hold");
    std::vector<AcpiTable> tables{table("DSDT", "NOTEBOOK", notebookAml({"KEY1", "KEY1", "KEY1", "KEY1"}))};
    EXPECT_EQ(sim::applyPatchEntry(tables, empty), 0u);
}

const char *const kAddedTable = "SSDT-MARVANE.aml";

// A fragment of these ACPI -> Patch entries (each a dictionary's keys and values) and one Add
// entry of `path`.
std::string fragment(const std::string &patchEntries, const std::string &path = kAddedTable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>ACPI</key>\n<dict>\n"
           "<key>Add</key><array><dict><key>Enabled</key><true/><key>Path</key><string>" +
           path + "</string></dict></array>\n<key>Patch</key><array>" + patchEntries +
           "</array>\n</dict>\n</dict>\n</plist>\n";
}

const std::string kRename = "<key>Enabled</key><true/><key>Find</key><data>X1ExMQ==</data>"
                            "<key>Replace</key><data>WFExMQ==</data>";

void write(const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void writeTable(const std::filesystem::path &file, const AcpiTable &t) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(t.bytes.data()), static_cast<std::streamsize>(t.bytes.size()));
}

TEST(InstalledPatchFragment, ReadsEveryFieldAtOpenCoresFailsafe) {
    sim::TempFolder folder;
    writeTable(folder.path() / kAddedTable, table("SSDT", "FNKEYS  ", "added"));
    std::filesystem::create_directory(folder.path() / "sub");
    writeTable(folder.path() / "sub" / "DSDT.aml", table("DSDT", "FNKEYS  ", "replaced"));
    write(folder.path() / "config-fragment.plist",
          fragment("<dict>" + kRename + "</dict>"  // everything else left out
                   "<dict><key>Find</key><data>AA==</data><key>Replace</key><data>AQ==</data></dict>"  // not enabled
                   "<dict><key>Enabled</key><true/><key>Find</key><data>WFExMQ==</data>"  // XQ11 to YQ11
                   "<key>Replace</key><data>WVExMQ==</data><key>Comment</key><string>all</string>"
                   "<key>Count</key><integer>2</integer><key>Skip</key><integer>1</integer>"
                   "<key>Limit</key><integer>60</integer><key>TableLength</key><integer>45</integer>"
                   "<key>Mask</key><data>/////w==</data><key>ReplaceMask</key><data>/wAAAA==</data>"
                   "<key>OemTableId</key><data>S0VZUwAAAAA=</data><key>TableSignature</key><data>U1NEVA==</data>"
                   "<key>Base</key><string></string><key>BaseSkip</key><integer>3</integer></dict>",
                   kAddedTable + std::string("</string></dict><dict><key>Enabled</key><true/><key>Path</key>"
                                             "<string>sub\\DSDT.aml")));
    sim::InstalledPatch patch = sim::readInstalledPatch(folder.path());
    ASSERT_EQ(patch.patches.size(), 2u);
    const AcpiPatchEntry &bare = patch.patches[0].patch, &all = patch.patches[1].patch;
    EXPECT_EQ(patch.patches[0].where, "ACPI -> Patch entry 0");
    EXPECT_EQ(bare.tableSignature, std::string(4, '\0'));
    EXPECT_EQ(bare.oemTableId, std::string(8, '\0'));
    EXPECT_EQ(bare.count + bare.skip + bare.limit + bare.tableLength, 0u);
    EXPECT_TRUE(bare.mask.empty() && bare.replaceMask.empty() && bare.base.empty());
    EXPECT_EQ(bare.baseSkip, 0u);
    EXPECT_EQ(patch.patches[1].where, "ACPI -> Patch entry 2 (all)");
    EXPECT_EQ(all.count, 2u);
    EXPECT_EQ(all.skip, 1u);
    EXPECT_EQ(all.limit, 60u);
    EXPECT_EQ(all.tableLength, 45u);
    EXPECT_EQ(all.mask, std::vector<uint8_t>(4, 0xff));
    EXPECT_EQ(all.replaceMask, (std::vector<uint8_t>{0xff, 0, 0, 0}));
    EXPECT_EQ(all.oemTableId, std::string("KEYS\0\0\0\0", 8));
    EXPECT_EQ(all.tableSignature, "SSDT");
    EXPECT_EQ(all.baseSkip, 3u) << "read, though it counts only with a Base";

    ASSERT_EQ(patch.added.size(), 2u);
    std::vector<AcpiTable> tables =
        sim::installPatch({table("DSDT", "NOTEBOOK", "_Q11"), table("SSDT", std::string("KEYS\0\0\0\0", 8), "_Q11 _Q11")},
                          patch);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(body(tables[0]), "replaced") << "an added DSDT takes the notebook's place";
    EXPECT_EQ(body(tables[1]), "XQ11 YQ11");
    EXPECT_EQ(body(tables[2]), "added");
}

TEST(InstalledPatchFragment, RefusesWhatOpenCoreWouldNotApplyAsMeant) {
    sim::TempFolder folder;
    const std::filesystem::path dir = folder.path();
    writeTable(dir / kAddedTable, table("SSDT", "FNKEYS  ", "added"));
    writeTable(dir / "APIC.aml", table("APIC", "FNKEYS  ", ""));
    write(dir / "short.aml", "SSDT\x40");
    std::filesystem::create_directory(dir / "real");
    writeTable(dir / "real" / "SSDT.aml", table("SSDT", "FNKEYS  ", "added"));
    std::filesystem::create_symlink(dir / "real", dir / "linked");
    std::filesystem::create_symlink(dir / "real" / "SSDT.aml", dir / "link.aml");
    const std::string file = (dir / "config-fragment.plist").string() + ": ";
    const std::string entry0 = file + "ACPI -> Patch entry 0: ";
    const std::string add0 = file + "ACPI -> Add entry 0: ";
    struct Row {
        std::string name, fragment, error;
    };
    auto patchWith = [](const std::string &keys) { return fragment("<dict>" + kRename + keys + "</dict>"); };
    const Row rows[] = {
        {"a mask of another length", patchWith("<key>Mask</key><data>/w==</data>"),
         entry0 + "Mask has 1 bytes and Find 4, so OpenCore refuses the entry"},
        {"an id of another length", patchWith("<key>TableSignature</key><data>RFNE</data>"),
         entry0 + "TableSignature has 3 bytes, not 4"},
        {"a field of another type", patchWith("<key>Count</key><string>1</string>"),
         entry0 + "Count is no integer, the type OpenCore reads"},
        {"more than 32 bits", patchWith("<key>Skip</key><integer>4294967296</integer>"),
         entry0 + "Skip is 4294967296, more than OpenCore's 32 bits hold"},
        {"a Base that is no path", patchWith("<key>Base</key><string>\\_SB.PCI0.LPCB.EC0.QUERY</string>"),
         entry0 + "Base \"\\_SB.PCI0.LPCB.EC0.QUERY\" is no path that OpenCore's lookup takes (its segment "
                  "\"QUERY\" is longer than 4 characters), so it finds it in no table"},
        {"an entry that is no dictionary", fragment("<string>x</string>"), file + "ACPI -> Patch entry 0 is no dictionary"},
        {"nothing enabled", fragment("", ""), file + "no ACPI -> Add or Patch entry is enabled, so there is nothing to "
                                                     "install"},
        {"a Path out of the folder", fragment("", "../x.aml"),
         add0 + "Path \"../x.aml\" is no path inside the patch's folder"},
        {"an absolute Path", fragment("", "/etc/passwd"),
         add0 + "Path \"/etc/passwd\" is no path inside the patch's folder"},
        {"a Path that is a link", fragment("", "link.aml"), add0 + (dir / "link.aml").string() + ": is a symbolic link"},
        {"a Path through a linked folder", fragment("", "linked/SSDT.aml"),
         add0 + "Path \"linked/SSDT.aml\" leads through a symbolic link, " + (dir / "linked").string()},
        {"a missing table", fragment("", "none.aml"),
         add0 + (dir / "none.aml").string() + ": cannot be read: No such file or directory"},
        {"a table too short", fragment("", "short.aml"),
         add0 + (dir / "short.aml").string() + " is no ACPI table whose header gives its length, which OpenCore does "
                                                "not add"},
        {"a table the interpreter does not run", fragment("", "APIC.aml"),
         add0 + (dir / "APIC.aml").string() + " is a table APIC, and the notebook's interpreter runs only DSDT and SSDT"},
    };
    for (const Row &row : rows) {
        write(dir / "config-fragment.plist", row.fragment);
        try {
            sim::readInstalledPatch(dir);
            ADD_FAILURE() << row.name << ": read";
        } catch (const sim::PatchError &error) {
            EXPECT_EQ(error.what(), row.error) << row.name;
        }
    }
}

// A notebook whose adapter queries are patched, and the patch that `patch` wrote for it.
class PatchedNotebook {
public:
    PatchedNotebook() {
        std::filesystem::create_directory(dump_);
        std::ifstream source(realfw::kFirmwareDir / "classes" / "patch-adapter-unheard.asl");
        sim::compileAsl(std::string(std::istreambuf_iterator<char>(source), {}), dump_, "dsdt");
        SimulatorRun made = simulate({"patch", dump_.string(), "-o", patch_.string()});
        EXPECT_EQ(made.status, 0) << made.err;
        std::ifstream in(fragmentFile(), std::ios::binary);
        fragment_.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string dump() const { return dump_.string(); }
    std::string patch() const { return patch_.string(); }
    std::filesystem::path fragmentFile() const { return patch_ / "config-fragment.plist"; }
    const std::string &fragment() const { return fragment_; }

private:
    sim::TempFolder folder_;
    std::filesystem::path dump_ = folder_.path() / "notebook", patch_ = folder_.path() / "patch";
    std::string fragment_;
};

// A fragment changed as an owner may write it: the run is what OpenCore would make of it.
TEST(InstalledPatchCommand, RunsTheFragmentAsOpenCoreAppliesIt) {
    PatchedNotebook notebook;
    const std::string reached = " sim power-ac (\\_SB.ADP0._PSR reads no bit of EC memory, so it answers what the AML "
                                "holds) runs \\_SB.EC0._Q37 (SSDT FNKEYS): 0x81 to \\_SB.ADP0, 0x57 to the VPC device\n";
    // The _Q37 rename's Base and BaseSkip, the keys in the order the fragment writes them.
    const char *const kQ37Base = "(<key>Base</key>\\s*<string>)(</string>\\s*<key>BaseSkip</key>\\s*<integer>)0"
                                 "(</integer>\\s*<key>Comment</key>\\s*<string>[^<]*_Q37 to)";
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, const char *>> changes;  // pattern, replacement
        std::string line;   // in the transcript
        std::string error;  // or the run ends with it
    };
    const Row rows[] = {
        {"as written", {}, reached, ""},
        {"all-zero ids, any table",
         {{"(<key>OemTableId</key>\\s*<data>)[^<]*", "$1AAAAAAAAAAA="},
          {"(<key>TableSignature</key>\\s*<data>)[^<]*", "$1AAAAAA=="}},
         reached, ""},
        {"a mask that compares every bit, Count 0", {{"(<key>Mask</key>\\s*<data>)\\s*", "$1/////w=="},
                                                     {"(<key>Count</key>\\s*<integer>)1", "$010"}},
         reached, ""},
        {"no Comment", {{"<key>Comment</key>\\s*<string>Marvane, [^<]*</string>", ""}}, reached, ""},
        {"the renames not enabled: the notebook's own query runs", {{"(<key>Enabled</key>\\s*)<true/>(\\s*<key>Find)", "$1<false/>$2"}},
         " runs \\_SB.EC0._Q37 (DSDT ACNOTIFY): 0x81 to \\_SB.ADP0\n", ""},
        {"a Base at the query", {{kQ37Base, "$01\\_SB.EC0._Q37$02$03"}}, reached, ""},
        {"BaseSkip past the query's one definition", {{kQ37Base, "$01\\_SB.EC0._Q37$021$03"}}, "",
         "the patch in " + notebook.patch() + " does not fit " + notebook.dump() +
             ": ACPI -> Patch entry 0 (Marvane, a change of power source: rename _Q37 to XQ37) changes nothing in "
             "these tables (where OpenCore's lookup finds its Base, \\_SB.EC0._Q37, if it finds it in any"},
        {"Skip past its one match",
         {{"(<key>Skip</key>\\s*<integer>)0", "$011"}}, "",
         "the patch in " + notebook.patch() + " does not fit " + notebook.dump() +
             ": ACPI -> Patch entry 0 (Marvane, a change of power source: rename _Q37 to XQ37) changes nothing in "
             "these tables"},
    };
    for (const Row &row : rows) {
        std::string changed = notebook.fragment();
        for (const auto &[from, to] : row.changes) {
            std::string before = changed;
            changed = sim::Pattern(from).replaceAll(changed, to);
            ASSERT_NE(changed, before) << row.name << ": " << from;
        }
        std::ofstream(notebook.fragmentFile(), std::ios::binary | std::ios::trunc) << changed;
        SimulatorRun run = simulate({"--firmware", notebook.dump(), "--patch", notebook.patch(), "-"}, "press power-ac\n");
        if (row.error.empty()) {
            EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
            EXPECT_NE(run.out.find(row.line), std::string::npos) << row.name << ": " << run.out;
        } else {
            EXPECT_EQ(run.status, 2) << row.name;
            EXPECT_NE(run.err.find(row.error), std::string::npos) << row.name << ": " << run.err;
        }
    }
}

// What would crash libplist never reaches it: the run ends naming the file and leaves no
// temporary folder behind.
TEST(InstalledPatchCommand, AFragmentLibplistCannotTakeEndsTheRunNamingIt) {
    PatchedNotebook notebook;
    sim::TempFolder temporary;
    ScopedVariable tmpdir("TMPDIR", temporary.path().string());
    const std::string file = notebook.fragmentFile().string();
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<array>";
    struct Row {
        const char *name;
        std::string fragment, error;
    };
    const Row rows[] = {
        {"200,000 nested arrays", "<plist>\n<dict><key>ACPI</key>" + deep,
         file + ": line 2 nests elements deeper than 32 levels"},
        {"a NUL in a string", std::string("<plist><dict><key>ACPI</key><string>\0</string></dict></plist>", 59),
         file + ": line 1 holds a NUL byte, which no property list may hold"},
    };
    for (const Row &row : rows) {
        std::ofstream(notebook.fragmentFile(), std::ios::binary | std::ios::trunc) << row.fragment;
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"inspect", notebook.dump(), "--patch", notebook.patch()},
              std::vector<std::string>{"--firmware", notebook.dump(), "--patch", notebook.patch(), "-"}}) {
            SimulatorRun run = simulate(args, "press power-ac\n");
            EXPECT_EQ(run.status, 2) << row.name << ", " << args[0];
            EXPECT_EQ(run.err, "marvane-sim: " + row.error + "\n") << row.name << ", " << args[0];
            EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << row.name << ", " << args[0];
        }
    }
}

} // namespace
