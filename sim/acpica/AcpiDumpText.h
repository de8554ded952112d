#pragma once
// The text that Linux's acpidump prints: for each table a header line "DSDT @ 0x00000000..."
// and rows "    0010: 53 53 44 54 ... 00  SSDT0.....", one table after another. Read here, in
// the process, instead of through acpixtract: it is hex text, and its mistakes can be told
// with their line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct AcpiTable {
    std::string signature;
    std::vector<uint8_t> bytes;
};

// The tables in the order the text holds them. Lines outside a table that are no header are
// passed over (acpidump may be run with a banner); a row that is damaged or out of place, or a
// header line that names another table than its bytes begin with, is a FirmwareError "N: ..."
// with its line. No table at all is an empty list. `headerLines`, when
// given, gets each table's header line, for what is found wrong in the table later.
std::vector<AcpiTable> readAcpiDump(std::string_view text, std::vector<size_t> *headerLines = nullptr);

} // namespace sim
