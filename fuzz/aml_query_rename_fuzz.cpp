// The patch's reading of a notebook's binary table: any bytes, taken as its DSDT, give a rename
// of its query _Q11 that matches once and leaves the table summing to zero, or a PatchError.
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/QueryRename.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<sim::AcpiTable> tables{{"DSDT", std::vector<uint8_t>(data, data + size)}};
    const sim::AcpiTable &dsdt = tables.front();
    for (const sim::MethodDefinition &found : sim::argumentlessMethods(dsdt.bytes, "_Q11"))
        if (found.op >= size || found.name + 4 > size || found.name <= found.op)
            std::abort();
    try {
        sim::PatchedQuery query{"\\_SB.EC0._Q11", "DSDT", sim::oemTableId(dsdt), sim::QueryEffect::RaisesPanel};
        sim::TableRename rename = sim::renameQuery(tables, query);
        if (sim::renameMatches(tables, rename) != 1)
            std::abort();
        sim::applyRename(tables, rename);
        uint8_t sum = 0;
        for (uint8_t b : tables.front().bytes)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0 || tables.front().bytes.size() != size)
            std::abort();
    } catch (const sim::PatchError &) {
        // Refused, with the reason.
    }
    return 0;
}
