#include "sim/patch/AmlTables.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kChecksum = 9;
constexpr size_t kOemTableId = 16;
constexpr uint8_t kMethodOp = 0x14;
constexpr uint8_t kRootChar = '\\';
constexpr uint8_t kParentPrefix = '^';
constexpr uint8_t kDualNamePrefix = 0x2e;
constexpr uint8_t kMultiNamePrefix = 0x2f;

bool nameLead(uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(uint8_t c) { return nameLead(c) || (c >= '0' && c <= '9'); }

bool isNameSeg(const std::vector<uint8_t> &t, size_t at) {
    return at + 4 <= t.size() && nameLead(t[at]) && nameChar(t[at + 1]) && nameChar(t[at + 2]) && nameChar(t[at + 3]);
}

// A PkgLength at `at`: its lead byte's top bits count the bytes that follow. Returns the
// package's length (its own bytes included) and moves `at` past it; 0 when malformed.
size_t packageLength(const std::vector<uint8_t> &t, size_t &at) {
    if (at >= t.size())
        return 0;
    uint8_t lead = t[at];
    size_t follow = lead >> 6;
    if (at + 1 + follow > t.size())
        return 0;
    size_t length = follow == 0 ? (lead & 0x3f) : (lead & 0x0f);
    for (size_t i = 0; i < follow; ++i)
        length |= static_cast<size_t>(t[at + 1 + i]) << (4 + 8 * i);
    at += 1 + follow;
    return length;
}

// The offset of a NameString's last segment, moving `at` past the string; npos when malformed.
size_t lastSegment(const std::vector<uint8_t> &t, size_t &at) {
    if (at < t.size() && t[at] == kRootChar)
        ++at;
    else
        while (at < t.size() && t[at] == kParentPrefix)
            ++at;
    size_t count = 1;
    if (at < t.size() && t[at] == kDualNamePrefix) {
        count = 2;
        ++at;
    } else if (at + 1 < t.size() && t[at] == kMultiNamePrefix) {
        count = t[at + 1];
        at += 2;
    }
    if (count == 0)
        return std::string::npos;
    for (size_t i = 0; i < count; ++i, at += 4)
        if (!isNameSeg(t, at))
            return std::string::npos;
    return at - 4;
}

} // namespace

std::string oemTableIdBytes(const AcpiTable &table) {
    if (table.bytes.size() < kHeaderSize)
        return {};
    return std::string(table.bytes.begin() + kOemTableId, table.bytes.begin() + kOemTableId + 8);
}

std::string withoutPadding(const std::string &oemTableIdBytes) {
    return oemTableIdBytes.substr(0, oemTableIdBytes.find_last_not_of(std::string(" \0", 2)) + 1);
}

std::string oemTableId(const AcpiTable &table) { return withoutPadding(oemTableIdBytes(table)); }

void fixChecksum(std::vector<uint8_t> &bytes) {
    if (bytes.size() < kHeaderSize)
        return;
    bytes[kChecksum] = 0;
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes[kChecksum] = static_cast<uint8_t>(-sum);
}

std::vector<MethodDefinition> argumentlessMethods(const std::vector<uint8_t> &table, const std::string &seg) {
    std::vector<MethodDefinition> found;
    for (size_t op = kHeaderSize; op < table.size(); ++op) {
        if (table[op] != kMethodOp)
            continue;
        size_t at = op + 1;
        size_t length = packageLength(table, at);
        size_t end = op + 1 + length;
        size_t name = lastSegment(table, at);
        // The name and the flags byte lie inside the package; the flags' low bits count the
        // arguments.
        if (length == 0 || name == std::string::npos || at >= end || end > table.size() || (table[at] & 7) != 0)
            continue;
        if (std::equal(seg.begin(), seg.end(), table.begin() + static_cast<std::ptrdiff_t>(name)))
            found.push_back({op, name});
    }
    return found;
}

size_t occurrences(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &pattern) {
    size_t count = 0;
    if (pattern.empty())
        return 0;
    for (auto at = bytes.begin();; ++at) {
        at = std::search(at, bytes.end(), pattern.begin(), pattern.end());
        if (at == bytes.end())
            return count;
        ++count;
    }
}

} // namespace sim
