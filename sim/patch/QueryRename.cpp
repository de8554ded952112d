#include "sim/patch/QueryRename.h"

#include "sim/patch/AcpiPatchEntry.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchLimits.h"

namespace sim {

namespace {

std::vector<uint8_t> bytesOf(const std::vector<uint8_t> &table, size_t from, size_t to) {
    return std::vector<uint8_t>(table.begin() + static_cast<std::ptrdiff_t>(from),
                                table.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

bool renameApplies(const TableRename &rename, const AcpiTable &table) {
    return table.signature == rename.tableSignature && oemTableIdBytes(table) == rename.oemTableId;
}

size_t renameMatches(const std::vector<AcpiTable> &tables, const TableRename &rename) {
    size_t count = 0;
    for (const AcpiTable &table : tables)
        if (renameApplies(rename, table))
            count += occurrences(table.bytes, rename.find);
    return count;
}

TableRename renameQuery(const std::vector<AcpiTable> &tables, const PatchedQuery &query) {
    std::string seg = pathSegments(query.path).back();
    std::string renamed = renamedQuery(query.path);
    std::string where = query.tableSignature + " \"" + query.oemTableId + "\"";

    // The comment names the driver and the key, as every entry of the owner's config.plist does.
    TableRename rename{query.tableSignature, {}, {}, {},
                       std::string("Marvane, ") + effectKey(query.effect) + ": rename " + seg + " to " + renamed};
    const AcpiTable *defining = nullptr;
    MethodDefinition method{};
    size_t definitions = 0;
    for (const AcpiTable &table : tables) {
        if (table.signature != query.tableSignature || oemTableId(table) != query.oemTableId)
            continue;
        rename.oemTableId = oemTableIdBytes(table);
        for (const MethodDefinition &found : argumentlessMethods(table.bytes, seg)) {
            defining = &table;
            method = found;
            ++definitions;
        }
    }
    if (rename.oemTableId.empty())
        throw PatchError(query.path + ": the notebook has no table " + where);
    if (definitions == 0)
        throw PatchError(query.path + ": " + where + " defines no method " + seg);
    if (definitions > 1)
        throw PatchError(query.path + ": " + where + " defines " + std::to_string(definitions) + " methods " + seg +
                         ", and a rename cannot tell them apart");
    for (const AcpiTable &table : tables)
        if (!argumentlessMethods(table.bytes, renamed).empty())
            throw PatchError(query.path + ": cannot be renamed to " + renamed + ", which " + table.signature +
                             " \"" + oemTableId(table) + "\" already defines");

    // The name alone; else the method's header: its op, length, name and flags, which no other
    // definition of the name shares.
    const std::vector<uint8_t> &bytes = defining->bytes;
    size_t from = method.name;
    rename.find = bytesOf(bytes, method.name, method.name + 4);
    if (renameMatches(tables, rename) != 1) {
        from = method.op;
        rename.find = bytesOf(bytes, method.op, method.name + 5);
        if (renameMatches(tables, rename) != 1)
            throw PatchError(query.path + ": neither its name nor its method's header is unique in " + where +
                             ", so it cannot be renamed safely");
    }
    rename.replace = rename.find;
    rename.replace[method.name - from] = static_cast<uint8_t>(renamed[0]);
    return rename;
}

void applyRename(std::vector<AcpiTable> &tables, const TableRename &rename) {
    size_t matches = renameMatches(tables, rename);
    if (matches != 1)
        throw PatchError(rename.comment + ": its bytes match " + std::to_string(matches) + " times in " +
                         rename.tableSignature + ", not once");
    AcpiPatchEntry entry;
    entry.tableSignature = rename.tableSignature;
    entry.oemTableId = rename.oemTableId;
    entry.find = rename.find;
    entry.replace = rename.replace;
    entry.count = 1;
    applyPatchEntry(tables, entry);
}

} // namespace sim
