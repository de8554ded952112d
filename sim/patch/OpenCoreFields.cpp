#include "sim/patch/OpenCoreFields.h"

#include "sim/patch/PatchError.h"

#include <cstdlib>
#include <limits>

namespace sim {

void OpenCoreFields::fail(const std::string &what) const { throw PatchError(file_.string() + ": " + what); }

plist_t OpenCoreFields::item(plist_t dict, const char *key, plist_type type, const char *typeName,
                             const std::string &where) const {
    plist_t node = plist_dict_get_item(dict, key);
    if (node && plist_get_node_type(node) != type)
        fail(where + ": " + key + " is no " + typeName + ", the type OpenCore reads");
    return node;
}

std::vector<uint8_t> OpenCoreFields::data(plist_t dict, const char *key, const std::string &where) const {
    plist_t node = item(dict, key, PLIST_DATA, "data", where);
    if (!node)
        return {};
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::vector<uint8_t> value(bytes, bytes + length);
    free(bytes);
    return value;
}

std::string OpenCoreFields::fixedData(plist_t dict, const char *key, size_t size, const std::string &where) const {
    std::vector<uint8_t> value = data(dict, key, where);
    if (value.empty())
        return std::string(size, '\0');
    if (value.size() != size)
        fail(where + ": " + key + " has " + std::to_string(value.size()) + " bytes, not " + std::to_string(size));
    return std::string(value.begin(), value.end());
}

std::string OpenCoreFields::string(plist_t dict, const char *key, const std::string &where) const {
    plist_t node = item(dict, key, PLIST_STRING, "string", where);
    if (!node)
        return "";
    char *text = nullptr;
    plist_get_string_val(node, &text);
    std::string value(text);
    free(text);
    return value;
}

uint32_t OpenCoreFields::integer(plist_t dict, const char *key, const std::string &where) const {
    plist_t node = item(dict, key, PLIST_UINT, "integer", where);
    uint64_t value = 0;
    if (node)
        plist_get_uint_val(node, &value);
    if (value > std::numeric_limits<uint32_t>::max())
        fail(where + ": " + key + " is " + std::to_string(value) + ", more than OpenCore's 32 bits hold");
    return static_cast<uint32_t>(value);
}

bool OpenCoreFields::enabled(plist_t dict, const std::string &where) const {
    plist_t node = item(dict, "Enabled", PLIST_BOOLEAN, "boolean", where);
    uint8_t value = 0;
    if (node)
        plist_get_bool_val(node, &value);
    return value != 0;
}

std::vector<std::pair<plist_t, std::string>> OpenCoreFields::entries(plist_t root, const char *section,
                                                                     const char *name) const {
    plist_t dict = item(root, section, PLIST_DICT, "dictionary", "the root");
    plist_t array = dict ? item(dict, name, PLIST_ARRAY, "array", section) : nullptr;
    std::vector<std::pair<plist_t, std::string>> all;
    for (uint32_t i = 0; array && i < plist_array_get_size(array); ++i) {
        std::string where = std::string(section) + " -> " + name + " entry " + std::to_string(i);
        plist_t entry = plist_array_get_item(array, i);
        if (!PLIST_IS_DICT(entry))
            fail(where + " is no dictionary");
        all.emplace_back(entry, where);
    }
    return all;
}

AcpiPatchEntry OpenCoreFields::patchEntry(plist_t entry, const std::string &where) const {
    AcpiPatchEntry patch;
    patch.comment = string(entry, "Comment", where);
    patch.tableSignature = fixedData(entry, "TableSignature", 4, where);
    patch.oemTableId = fixedData(entry, "OemTableId", 8, where);
    patch.tableLength = integer(entry, "TableLength", where);
    patch.find = data(entry, "Find", where);
    patch.mask = data(entry, "Mask", where);
    patch.replace = data(entry, "Replace", where);
    patch.replaceMask = data(entry, "ReplaceMask", where);
    patch.count = integer(entry, "Count", where);
    patch.skip = integer(entry, "Skip", where);
    patch.limit = integer(entry, "Limit", where);
    patch.base = string(entry, "Base", where);
    patch.baseSkip = integer(entry, "BaseSkip", where);
    return patch;
}

} // namespace sim
