#include "sim/acpica/AcpiDumpText.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/HexDigit.h"

namespace sim {

namespace {

// acpidump prints 16 bytes a row.
constexpr size_t kRowBytes = 16;

bool isHex(std::string_view text) {
    for (char c : text)
        if (hexDigit(c) < 0)
            return false;
    return !text.empty();
}

// "DSDT @ 0x0000000000000000": four printable characters, " @ 0x", hex digits.
bool isHeader(std::string_view line) {
    if (line.size() < 10 || line.substr(4, 5) != " @ 0x" || !isHex(line.substr(9)))
        return false;
    for (char c : line.substr(0, 4))
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

[[noreturn]] void fail(size_t lineNumber, const std::string &what) {
    throw FirmwareError(std::to_string(lineNumber) + ": " + what);
}

// One row's bytes; its offset must be where the table has got to.
void readRow(std::string_view line, size_t lineNumber, std::vector<uint8_t> &table) {
    size_t at = line.find_first_not_of(' ');
    size_t colon = line.find(':', at);
    if (colon == std::string_view::npos || !isHex(line.substr(at, colon - at)) || colon - at > 8)
        fail(lineNumber, "not a row of a table (\"OFFSET: BYTES\")");
    size_t offset = 0;
    for (char c : line.substr(at, colon - at))
        offset = offset * 16 + static_cast<size_t>(hexDigit(c));
    if (offset != table.size())
        fail(lineNumber, "the row at offset " + std::to_string(offset) + " does not follow the table's " +
                             std::to_string(table.size()) + " bytes");
    size_t count = 0;
    at = colon + 1;
    // " hh" per byte; the text column begins after two blanks.
    while (at + 2 < line.size() && line[at] == ' ' && hexDigit(line[at + 1]) >= 0 && hexDigit(line[at + 2]) >= 0 &&
           (at + 3 == line.size() || line[at + 3] == ' ')) {
        if (count == kRowBytes)
            fail(lineNumber, "more than 16 bytes in a row");
        table.push_back(static_cast<uint8_t>(hexDigit(line[at + 1]) << 4 | hexDigit(line[at + 2])));
        ++count;
        at += 3;
    }
    if (count == 0)
        fail(lineNumber, "a row without bytes");
}

// A table ends at the next header line or at the end of the text. acpidump prints the header
// line from the table's first four bytes: a line that says otherwise was edited, and would let
// the bytes pass for another table (a DSDT for an SSDT). A table too short for a signature is
// told by the check of its header, later.
void checkEnded(const AcpiTable &table, size_t headerLine) {
    if (table.bytes.empty())
        fail(headerLine, "the table " + table.signature + " has no rows");
    if (table.bytes.size() < 4)
        return;
    std::string bytes(table.bytes.begin(), table.bytes.begin() + 4);
    if (bytes != table.signature)
        fail(headerLine, "the header line says " + table.signature + ", but the table's bytes begin with " + bytes);
}

} // namespace

std::vector<AcpiTable> readAcpiDump(std::string_view text, std::vector<size_t> *lines) {
    std::vector<AcpiTable> tables;
    std::vector<size_t> headerLines;
    bool inTable = false;
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (isHeader(line)) {
            if (!tables.empty())
                checkEnded(tables.back(), headerLines.back());
            tables.push_back({std::string(line.substr(0, 4)), {}});
            headerLines.push_back(lineNumber);
            inTable = true;
        } else if (line.find_first_not_of(' ') == std::string_view::npos) {
            inTable = false;
        } else if (inTable) {
            readRow(line, lineNumber, tables.back().bytes);
        }
    }
    if (!tables.empty())
        checkEnded(tables.back(), headerLines.back());
    if (lines)
        *lines = std::move(headerLines);
    return tables;
}

} // namespace sim
