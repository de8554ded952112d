#pragma once
// What the patch reads and writes in a notebook's binary tables: the header's OEM table id and
// checksum, and where a method is defined in the AML.
#include "sim/acpica/AcpiDumpText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The 8 bytes of the header's OEM table id, as they stand.
std::string oemTableIdBytes(const AcpiTable &table);
// The same without the blanks and NULs that pad it.
std::string oemTableId(const AcpiTable &table);
std::string withoutPadding(const std::string &oemTableIdBytes);
// Sets the header's checksum byte so that the table's bytes sum to zero.
void fixChecksum(std::vector<uint8_t> &bytes);

// A Method op whose name ends in a given segment: the op's offset and its NameSeg's offset.
struct MethodDefinition {
    size_t op;
    size_t name;
};

// Every definition of a method without arguments whose name (a segment, or a path ending in
// it) is `seg`, found by reading each Method op's package length and name: a method of that
// name called elsewhere is no definition.
std::vector<MethodDefinition> argumentlessMethods(const std::vector<uint8_t> &table, const std::string &seg);

// How often `pattern` occurs in `bytes`, overlapping occurrences counted.
size_t occurrences(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &pattern);

} // namespace sim
