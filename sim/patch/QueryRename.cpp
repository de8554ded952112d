#include "sim/patch/QueryRename.h"

#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"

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

TableRename renameQuery(const std::vector<AcpiTable> &tables, const PatchedQuery &query) {
    std::string seg = pathSegments(query.path).back();
    std::string renamed = renamedQuery(query.path);
    std::string where = query.tableSignature + " \"" + query.oemTableId + "\"";

    TableRename rename{query.tableSignature, {}, {}, {}, "Rename " + seg + " to " + renamed};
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

    const std::vector<uint8_t> &bytes = defining->bytes;
    auto unique = [&](size_t from, size_t to) {
        rename.find = bytesOf(bytes, from, to);
        return renameMatches(tables, rename) == 1;
    };
    // The name alone; else the method from its op to its flags and as few bytes of its body as
    // make it unique (a longer window never matches more often, so the shortest is searched).
    size_t headerEnd = method.name + 5;
    size_t from = method.name;
    if (!unique(method.name, method.name + 4)) {
        from = method.op;
        if (!unique(method.op, method.end))
            throw PatchError(query.path + ": no part of its method is unique in " + where +
                             ", so it cannot be renamed safely");
        size_t low = headerEnd, high = method.end;
        while (low < high) {
            size_t mid = low + (high - low) / 2;
            if (unique(method.op, mid))
                high = mid;
            else
                low = mid + 1;
        }
        unique(method.op, low);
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
    for (AcpiTable &table : tables) {
        if (!renameApplies(rename, table))
            continue;
        auto at = std::search(table.bytes.begin(), table.bytes.end(), rename.find.begin(), rename.find.end());
        if (at == table.bytes.end())
            continue;
        std::copy(rename.replace.begin(), rename.replace.end(), at);
        fixChecksum(table.bytes);
    }
}

} // namespace sim
