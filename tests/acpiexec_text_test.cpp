// The reading of acpiexec's text, on answers as the interpreter printed them: tests/acpiexec
// holds one session of each known release on the interpreter check's notebook, which the check
// itself reads whole (interpreter_check_test.cpp).
#include "sim/acpica/AcpiExecText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace sim::acpiexec;
using sim::AmlResult;
using sim::DeviceNotify;

std::string answerTo(const std::string &release, const std::string &line) {
    std::ifstream in(MARVANE_TESTS_DIR "/acpiexec/check-" + release + ".txt", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    size_t at = text.find("\n- " + line + "\n");
    EXPECT_NE(at, std::string::npos) << release << ": " << line;
    size_t begin = at + line.size() + 4;
    return text.substr(begin, text.find("\n- ", begin) - begin);
}

// An answer ends at the prompt at the start of a line; a Notify's thread may print after it, and
// that belongs to the answer.
TEST(AcpiExecText, AnAnswerEndsAtThePrompt) {
    const std::string notify = "ACPI Exec: Global:    Received a Device Notify on [VPC0] 0x55d0c0d1e2f0 Value 0x80 "
                               "(Status Change)\n";
    struct Row {
        const char *name;
        std::string output;
        bool ended;
        std::string answer;
    };
    const Row rows[] = {
        {"an answer", "ex \\MVIN\nEvaluating \\MVIN\n  [Integer] = 0000000000000003\n\n- ", true,
         "Evaluating \\MVIN\n  [Integer] = 0000000000000003\n\n"},
        {"a Notify printed after the prompt", "ex \\_Q11\nEvaluating \\_Q11\n- " + notify, true,
         "Evaluating \\_Q11\n" + notify},
        {"\"- \" within a line", "ex \\X\nEvaluating \\X - still running", false, ""},
        {"other output after the prompt", "ex \\X\n- Evaluating \\X\n", false, ""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(endsAtPrompt(row.output), row.ended) << row.name;
        if (row.ended) {
            EXPECT_EQ(readAnswer(row.output, row.output.substr(0, row.output.find('\n'))), row.answer) << row.name;
        }
    }
}

// 20250404 writes an empty body against its bracket; what the harness reads is the same.
TEST(AcpiExecText, BothReleasesDisassembleToOneForm) {
    std::optional<std::string> old = readDisassembly(answerTo("20200925", "disassemble \\_SB.MVEC.MVWT"));
    std::optional<std::string> now = readDisassembly(answerTo("20250404", "disassemble \\_SB.MVEC.MVWT"));
    ASSERT_TRUE(old && now);
    EXPECT_EQ(*old, *now);
    EXPECT_NE(old->find("Store (Buffer (0x04) {}, Local1)"), std::string::npos) << *old;
    EXPECT_EQ(readDisassembly("Could not find [\\_SB.NONE]\n"), std::nullopt);
    // ACPICA's own warning on a name it repaired on the way is no part of the body.
    EXPECT_EQ(readDisassembly("ACPI Warning: Invalid character(s) in name (0x2A305846), repaired: [FX0*] "
                              "(20200925/utstring-229)\n{\n    Return (VCMD)\n}\n"),
              "{\n    Return (VCMD)\n}\n");
}

TEST(AcpiExecText, ListingsGiveEachObjectsFacts) {
    std::vector<NamespaceEntry> found = readFound(answerTo("20250404", "find MVCM"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "\\_SB.MVEC.MVCM");
    EXPECT_EQ(found[0].type, "RegionField");
    EXPECT_EQ(found[0].region, "MVRG");
    EXPECT_EQ(found[0].bitOffset, 0x10u);
    EXPECT_EQ(found[0].bitLength, 8u);
    // Padded segments and the names that ACPICA repaired ('*' for a character no name may hold)
    // are read as they are printed.
    found = readFound("                  \\_SB_.EC0_.FX0* Integer      0x55d0c0d1e2f0 001 = 0000000000000001\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "\\_SB_.EC0_.FX0*");
    EXPECT_EQ(found[0].integer, 1u);

    NamespaceListing listing = readNamespace(answerTo("20200925", "namespace \\_SB.MVEC 1"));
    EXPECT_EQ(listing.node.rfind("0x", 0), 0u);
    ASSERT_EQ(listing.entries.size(), 5u);
    EXPECT_EQ(listing.entries[3].path, "_Q11");
    EXPECT_EQ(listing.entries[3].type, "Method");
    EXPECT_EQ(listing.entries[3].owner, 1u);
    std::vector<LoadedTable> tables = readTables(answerTo("20200925", "tables"));
    // The check's notebook and the harness's _OSI table.
    ASSERT_EQ(tables.size(), 2u) << "the table whose load failed is not loaded";
    EXPECT_EQ(tables[0], (LoadedTable{1, "DSDT", "CHECK"}));
    EXPECT_EQ(tables[1], (LoadedTable{2, "SSDT", "MACOSOSI"}));
    // The owner id in decimal, where "namespace" prints it in hex (276 is its 114).
    EXPECT_EQ(readTables(" 20 276    Loaded External/virtual  ACPI: SSDT 0x000056039F61E240 000206 (v02 MARVAN "
                         "HARNESS  00000001 INTL 20200925)\n"),
              (std::vector<LoadedTable>{{276, "SSDT", "HARNESS"}}));
    EXPECT_EQ(readTables("  1 01    Loaded Internal/physical ACPI: DSDT 0x000055FA172B80F0 000067 (v02 A M I  AMD CPU  "
                         "00000001 INTL 20200925)\n"),
              (std::vector<LoadedTable>{{1, "DSDT", "AMD CPU"}}))
        << "ids with blanks of their own";

    EXPECT_EQ(readRegion(answerTo("20250404", "dump \\_SB.MVCK.MVMW")), (Region{0, 0, 0x100})) << "(nil) is 0";
    EXPECT_EQ(readRegion("Object 0x1: Namespace Node - Pathname: \\_SB.MVCK\n"), std::nullopt);
}

// The start's summary of the tables, whole or with a line of another thread's between ACPICA's
// prefix and its count, as under load.
TEST(AcpiExecText, TheStartsSummaryOfTables) {
    struct Row {
        const char *name;
        std::string start;
        std::optional<LoadSummary> summary;
    } rows[] = {
        {"all load", "ACPI: 3 ACPI AML tables successfully acquired and loaded\n", LoadSummary{3, 0}},
        {"a line between", "ACPI: \n3 ACPI AML tables successfully acquired and loaded\n", LoadSummary{3, 0}},
        {"one fails", "ACPI: 1 table load failures, 2 successful\n", LoadSummary{2, 1}},
        {"none", "Could not load table\n", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readLoadSummary(row.start), row.summary) << row.name;
}

TEST(AcpiExecText, EvaluationAnswers) {
    struct Row {
        const char *name;
        std::string answer;
        AmlResult::Kind kind;
        uint64_t integer;
        std::vector<uint8_t> bytes;
        std::string failure;
    };
    const Row rows[] = {
        {"an integer", "Evaluating \\MVIN\n  [Integer] = 00000000000000FF\n", AmlResult::Kind::Integer, 0xff, {}, ""},
        {"a buffer of one row",
         "  [Buffer] Length 02 =     0000: 01 02                                            // ..\n",
         AmlResult::Kind::Buffer, 0, {0x01, 0x02}, ""},
        {"a buffer of two rows",
         "  [Buffer] Length 12 = \n"
         "    0000: 00 1F 20 30 40 50 60 70 80 90 A0 B0 C0 D0 E0 F0  // .. 0@P`p........\n"
         "    0010: FE FF                                            // ..\n",
         AmlResult::Kind::Buffer, 0,
         {0x00, 0x1f, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0xfe, 0xff}, ""},
        {"a package, whose elements are no answer",
         "  [Package] Contains 2 Elements:\n    [Integer] = 0000000000000005\n", AmlResult::Kind::Other, 0, {}, ""},
        {"a string that looks like an integer", "  [String] Length 0D = \"[Integer] = 5\"\n", AmlResult::Kind::Other, 0,
         {}, ""},
        {"nothing", "No object was returned from evaluation of \\_SB.MVCK.MVNO\n", AmlResult::Kind::Nothing, 0, {}, ""},
        {"a failed status", "Evaluation of \\NONE failed with status AE_NOT_FOUND\n", AmlResult::Kind::Failed, 0, {},
         "AE_NOT_FOUND"},
        {"an exception in a method that then returns", answerTo("20250404", "ex \\_SB.MVCK.MVLP"),
         AmlResult::Kind::Failed, 0, {}, "AE_AML_LOOP_TIMEOUT"},
    };
    for (const Row &row : rows) {
        AmlResult result = readEvaluation(row.answer);
        EXPECT_EQ(result.kind, row.kind) << row.name;
        EXPECT_EQ(result.integer, row.integer) << row.name;
        EXPECT_EQ(result.bytes, row.bytes) << row.name;
        EXPECT_EQ(result.failure, row.failure) << row.name;
    }
    std::vector<DeviceNotify> notified = readEvaluation(answerTo("20200925", "ex \\_SB.MVEC._Q11")).notified;
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].value + notified[1].value, 0x80u + 0x11u) << "a Device Notify and a System Notify";
}

} // namespace
