// Reading the text that acpidump prints, in the process.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/acpica/FirmwareError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AcpiDumpText, ReadsEachTableInTheTextsOrder) {
    std::vector<size_t> headerLines;
    std::vector<sim::AcpiTable> tables = sim::readAcpiDump(
        "acpidump banner line\n"
        "SSDT @ 0x0000000000000000\n"
        "    0000: 53 53 44 54 01 02 03 04 05 06 07 08 09 0A 0B 0C  SSDT............\n"
        "    0010: FF 00 3F                                         ..?\n"
        "\n"
        "DSDT @ 0x00000000CAF00000\r\n"
        "    0000: 44 53 44 54  DSDT\r\n",
        &headerLines);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(headerLines, (std::vector<size_t>{2, 6}));
    EXPECT_EQ(tables[0].signature, "SSDT");
    ASSERT_EQ(tables[0].bytes.size(), 19u);
    EXPECT_EQ(tables[0].bytes[16], 0xff);
    EXPECT_EQ(tables[0].bytes[18], 0x3f);
    EXPECT_EQ(tables[1].signature, "DSDT");
    EXPECT_EQ(tables[1].bytes, (std::vector<uint8_t>{0x44, 0x53, 0x44, 0x54}));
    EXPECT_TRUE(sim::readAcpiDump("a shopping list\n\nmilk, eggs\n").empty());
}

TEST(AcpiDumpText, DamagedTextNamesItsLine) {
    const std::string header = "DSDT @ 0x0000000000000000\n";
    struct Row {
        const char *name;
        std::string text;
        std::string message;
    };
    const Row rows[] = {
        {"a row that is no row", header + "    0000: 44 53\n    garbage\n", "3: not a row of a table"},
        {"a row out of place", header + "    0000: 44 53\n    0010: 44 53\n",
         "3: the row at offset 16 does not follow the table's 2 bytes"},
        {"a row without bytes", header + "    0000:   DS\n", "2: a row without bytes"},
        {"too many bytes", header + "    0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n",
         "2: more than 16 bytes in a row"},
        {"a header without rows", header + "\nSSDT @ 0x0\n    0000: 00\n", "1: the table DSDT has no rows"},
        {"the last header without rows", "SSDT @ 0x0\n    0000: 00\n" + header, "3: the table DSDT has no rows"},
        {"a header line over another table's bytes", "SSDT @ 0x0\n    0000: 44 53 44 54 00\n",
         "1: the header line says SSDT, but the table's bytes begin with DSDT"},
        {"such a table followed by another", header + "    0000: 46 41 43 53\n\nSSDT @ 0x0\n    0000: 53 53 44 54\n",
         "1: the header line says DSDT, but the table's bytes begin with FACS"},
    };
    for (const Row &row : rows) {
        try {
            sim::readAcpiDump(row.text);
            ADD_FAILURE() << row.name << ": read";
        } catch (const sim::FirmwareError &error) {
            EXPECT_EQ(std::string(error.what()).rfind(row.message, 0), 0u) << row.name << ": " << error.what();
        }
    }
}

} // namespace
