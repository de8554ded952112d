#pragma once
// The fields of an OpenCore config (the patch's own fragment, an owner's config.plist) as
// OpenCore's schema reads them: a missing one at its failsafe value, one of another type refused
// naming its entry (OpenCore would pass it over with a warning and use the failsafe, which is not
// what its author meant).
#include "sim/patch/AcpiPatchEntry.h"

#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class OpenCoreFields {
public:
    explicit OpenCoreFields(std::filesystem::path file) : file_(std::move(file)) {}

    // Throws PatchError naming the file.
    [[noreturn]] void fail(const std::string &what) const;

    // The item, or null when missing; refused when of another type.
    plist_t item(plist_t dict, const char *key, plist_type type, const char *typeName, const std::string &where) const;
    std::vector<uint8_t> data(plist_t dict, const char *key, const std::string &where) const;
    // Data of a fixed size: all zero, which OpenCore takes as any table, when missing or empty.
    std::string fixedData(plist_t dict, const char *key, size_t size, const std::string &where) const;
    std::string string(plist_t dict, const char *key, const std::string &where) const;
    uint32_t integer(plist_t dict, const char *key, const std::string &where) const;
    bool enabled(plist_t dict, const std::string &where) const;

    // Each dictionary of the array SECTION -> NAME below `root`, with its place ("ACPI -> Patch
    // entry 2"); none when either is missing.
    std::vector<std::pair<plist_t, std::string>> entries(plist_t root, const char *section, const char *name) const;
    // The fields of an ACPI -> Patch entry; its Base is the caller's to judge.
    AcpiPatchEntry patchEntry(plist_t entry, const std::string &where) const;

private:
    std::filesystem::path file_;
};

} // namespace sim
