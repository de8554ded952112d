#pragma once
// An ACPI -> Patch entry of OpenCore's config.plist, every field it documents, and the entry
// applied to a notebook's tables as OpenCore applies it before it adds its own tables.
#include "sim/acpica/AcpiDumpText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct AcpiPatchEntry {
    std::string comment;
    // 4 and 8 bytes; all zero matches any table, as does a TableLength of 0.
    std::string tableSignature = std::string(4, '\0');
    std::string oemTableId = std::string(8, '\0');
    uint32_t tableLength = 0;
    std::vector<uint8_t> find;
    std::vector<uint8_t> mask; // empty, or as long as find: the bits of each byte compared
    std::vector<uint8_t> replace;
    std::vector<uint8_t> replaceMask; // empty, or as long as replace: the bits of each byte replaced
    uint32_t count = 0;               // replacements in each table; 0: all
    uint32_t skip = 0;                // matches in each table passed over first
    uint32_t limit = 0;               // bytes of each table searched from its start (or Base); 0: all
    // An ACPI path: each table is searched from the object OpenCore's lookup finds there, after
    // baseSkip others, and a table where it finds none is left alone.
    std::string base;
    uint32_t baseSkip = 0;
};

// What OpenCore refuses to apply ("" when none): no Replace, a Find or a mask of another length
// than Replace, a Find left empty without a Base.
std::string entryFault(const AcpiPatchEntry &entry);

// What OpenCore takes but a run cannot show as it applies ("" when none): a Base that is no
// path its lookup takes, found in no table; an empty Find with a Base, which OpenCore compares
// as bytes the entry does not hold.
std::string baseFault(const AcpiPatchEntry &entry);

// Applies the entry to each table it matches, each with its own Base, Count and Skip, fixing the
// checksum of each it changes. Returns the number of replacements.
size_t applyPatchEntry(std::vector<AcpiTable> &tables, const AcpiPatchEntry &entry);

} // namespace sim
