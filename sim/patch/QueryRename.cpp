#include "sim/patch/QueryRename.h"

#include "sim/patch/AcpiPatchEntry.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchLimits.h"

#include <algorithm>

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

std::string tableName(const AcpiTable &table) {
    return table.signature + " \"" + oemTableId(table) + "\"";
}

TableRename renameQuery(const std::vector<AcpiTable> &tables, const PatchedQuery &query) {
    std::string seg = pathSegments(query.path).back();
    std::string renamed = renamedQuery(query.path);

    // The table is found by its bytes: the ids that the interpreter prints lose blanks and
    // padding, which OpenCore compares.
    struct Definition {
        const AcpiTable *table;
        MethodDefinition method;
    };
    std::vector<Definition> definitions;
    for (const AcpiTable &table : tables)
        for (const MethodDefinition &found : argumentlessMethods(table.bytes, seg))
            definitions.push_back({&table, found});
    auto other = std::find_if(definitions.begin(), definitions.end(),
                              [&](const Definition &d) { return d.table != definitions.front().table; });
    auto noDefinition = [&] {
        return PatchError(query.path + ": no " + query.tableSignature + " of the notebook defines a method " + seg);
    };
    if (definitions.empty())
        throw noDefinition();
    if (other != definitions.end())
        throw PatchError(query.path + ": " + tableName(*definitions.front().table) + " defines a method " + seg +
                         " and " + tableName(*other->table) + " another: ACPICA keeps the first it loads and " +
                         "passes over the other, which a rename of the first would let in before the patch's own, " +
                         "so it cannot be patched safely");
    const AcpiTable &defining = *definitions.front().table;
    if (defining.signature != query.tableSignature)
        throw noDefinition();
    if (definitions.size() > 1)
        throw PatchError(query.path + ": " + tableName(defining) + " defines " + std::to_string(definitions.size()) +
                         " methods " + seg + ", and a rename cannot tell them apart");
    // Any object of the new name (a Name, a Method with arguments, a reference to one) would
    // keep the renamed original out of the namespace.
    std::vector<uint8_t> newName(renamed.begin(), renamed.end());
    for (const AcpiTable &table : tables)
        if (occurrences(table.bytes, newName) > 0)
            throw PatchError(query.path + ": cannot be renamed to " + renamed + ", a name that " + tableName(table) +
                             " already holds");

    // The comment names the driver and the key, as every entry of the owner's config.plist does.
    TableRename rename{defining.signature, oemTableIdBytes(defining), {}, {},
                       std::string("Marvane, ") + effectKey(query.effect) + ": rename " + seg + " to " + renamed};
    // The name alone; else the method's header: its op, length, name and flags, which no other
    // definition of the name shares.
    const MethodDefinition &method = definitions.front().method;
    const std::vector<uint8_t> &bytes = defining.bytes;
    size_t from = method.name;
    rename.find = bytesOf(bytes, method.name, method.name + 4);
    if (renameMatches(tables, rename) != 1) {
        from = method.op;
        rename.find = bytesOf(bytes, method.op, method.name + 5);
        if (renameMatches(tables, rename) != 1)
            throw PatchError(query.path + ": neither its name nor its method's header is unique in " +
                             tableName(defining) + ", so it cannot be renamed safely");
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
