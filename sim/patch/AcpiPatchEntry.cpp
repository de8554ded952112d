#include "sim/patch/AcpiPatchEntry.h"

#include "sim/patch/AmlPathOffset.h"
#include "sim/patch/AmlTables.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

bool anyTable(const std::string &id) { return id.find_first_not_of('\0') == std::string::npos; }

bool matchesTable(const AcpiPatchEntry &entry, const AcpiTable &table) {
    return (anyTable(entry.tableSignature) || table.signature == entry.tableSignature) &&
           (entry.tableLength == 0 || table.bytes.size() == entry.tableLength) &&
           (anyTable(entry.oemTableId) || oemTableIdBytes(table) == entry.oemTableId);
}

bool matchesAt(const AcpiPatchEntry &entry, const std::vector<uint8_t> &bytes, size_t at) {
    for (size_t i = 0; i < entry.find.size(); ++i) {
        uint8_t mask = entry.mask.empty() ? 0xff : entry.mask[i];
        if ((bytes[at + i] & mask) != entry.find[i])
            return false;
    }
    return true;
}

void replaceAt(const AcpiPatchEntry &entry, std::vector<uint8_t> &bytes, size_t at) {
    for (size_t i = 0; i < entry.replace.size(); ++i) {
        uint8_t mask = entry.replaceMask.empty() ? 0xff : entry.replaceMask[i];
        bytes[at + i] = static_cast<uint8_t>((bytes[at + i] & ~mask) | (entry.replace[i] & mask));
    }
}

// OpenCore's ApplyPatch over the bytes from `from` (the Base's, or the table's start) on, Limit
// of them at most: matches do not overlap, the search going on after each one.
size_t applyToTable(const AcpiPatchEntry &entry, std::vector<uint8_t> &bytes, size_t from) {
    size_t searched = entry.limit == 0 ? bytes.size() : std::min<size_t>(bytes.size(), entry.limit);
    searched = std::min(searched, bytes.size() - from);
    size_t size = entry.find.size(), end = from + searched;
    size_t skip = entry.skip, replaced = 0;
    for (size_t at = from; size <= searched && at <= end - size;) {
        if (!matchesAt(entry, bytes, at)) {
            ++at;
            continue;
        }
        at += size;
        if (skip > 0) {
            --skip;
            continue;
        }
        replaceAt(entry, bytes, at - size);
        if (++replaced == entry.count)
            break;
    }
    return replaced;
}

} // namespace

std::string entryFault(const AcpiPatchEntry &entry) {
    if (entry.replace.empty())
        return "Replace is empty";
    if (entry.find.empty() && entry.base.empty())
        return "Find is empty";
    if (!entry.find.empty() && entry.find.size() != entry.replace.size())
        return "Find has " + std::to_string(entry.find.size()) + " bytes and Replace " +
               std::to_string(entry.replace.size());
    if (!entry.mask.empty() && entry.mask.size() != entry.find.size())
        return "Mask has " + std::to_string(entry.mask.size()) + " bytes and Find " + std::to_string(entry.find.size());
    if (!entry.replaceMask.empty() && entry.replaceMask.size() != entry.replace.size())
        return "ReplaceMask has " + std::to_string(entry.replaceMask.size()) + " bytes and Replace " +
               std::to_string(entry.replace.size());
    return "";
}

std::string baseFault(const AcpiPatchEntry &entry) {
    if (entry.base.empty())
        return "";
    if (std::string fault = basePathFault(entry.base); !fault.empty())
        return "Base \"" + entry.base + "\" is no path that OpenCore's lookup takes (" + fault +
               "), so it finds it in no table";
    if (entry.find.empty())
        return "Find is empty with a Base, where OpenCore compares Replace's length of bytes that the entry does "
               "not hold";
    return "";
}

size_t applyPatchEntry(std::vector<AcpiTable> &tables, const AcpiPatchEntry &entry) {
    // What OpenCore compares for an empty Find is not the entry's (baseFault).
    if (entry.find.empty())
        return 0;
    size_t replaced = 0;
    for (AcpiTable &table : tables) {
        if (!matchesTable(entry, table))
            continue;
        size_t from = 0;
        if (!entry.base.empty()) {
            // OpenCore counts the occurrence in a byte: a BaseSkip of 255 finds none.
            std::optional<size_t> found =
                amlPathOffset(table.bytes, entry.base, static_cast<uint8_t>(entry.baseSkip + 1));
            if (!found)
                continue;
            from = *found;
        }
        size_t here = applyToTable(entry, table.bytes, from);
        if (here > 0)
            fixChecksum(table.bytes);
        replaced += here;
    }
    return replaced;
}

} // namespace sim
