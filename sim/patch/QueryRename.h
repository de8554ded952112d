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
// header. The defining table is found by its bytes, whatever its ids print as. Throws
// PatchError when no table of the query's signature defines it, two tables define it (the
// second shadowed), one defines it twice, neither name nor header is unique, or any table
// already holds its new name.
TableRename renameQuery(const std::vector<AcpiTable> &tables, const PatchedQuery &query);

// "DSDT \"CB-01\"": a table by its signature and OEM table id, without padding.
std::string tableName(const AcpiTable &table);
// The tables a rename applies to: those of its signature and OEM table id.
bool renameApplies(const TableRename &rename, const AcpiTable &table);
// How often its Find occurs in the tables it applies to.
size_t renameMatches(const std::vector<AcpiTable> &tables, const TableRename &rename);
// Replaces its one match and fixes that table's checksum; throws PatchError unless it matches
// exactly once.
void applyRename(std::vector<AcpiTable> &tables, const TableRename &rename);

} // namespace sim
