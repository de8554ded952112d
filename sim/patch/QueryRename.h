#pragma once
// The rename that moves a notebook's EC query aside (_Q11 to XQ11) so that the patch's own
// query of the same name can call it: bytes to find and replace in the table that defines it,
// as a boot loader applies them before the OS sees the tables.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/patch/PatchDescription.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct TableRename {
    std::string tableSignature;
    std::string oemTableId; // the header's 8 bytes, padding included
    std::vector<uint8_t> find;
    std::vector<uint8_t> replace;
    std::string comment;
};

// The rename of `query` in `tables` (as earlier renames left them): the query's name alone
// where it occurs once in the tables of its signature and OEM table id, else its method's
// header. Throws PatchError when the table is not there, the query is not defined in it, it is
// defined more than once, neither name nor header is unique, or its new name is taken.
TableRename renameQuery(const std::vector<AcpiTable> &tables, const PatchedQuery &query);

// The tables a rename applies to: those of its signature and OEM table id.
bool renameApplies(const TableRename &rename, const AcpiTable &table);
// How often its Find occurs in the tables it applies to.
size_t renameMatches(const std::vector<AcpiTable> &tables, const TableRename &rename);
// Replaces its one match and fixes that table's checksum; throws PatchError unless it matches
// exactly once.
void applyRename(std::vector<AcpiTable> &tables, const TableRename &rename);

} // namespace sim
