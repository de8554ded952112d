#include "sim/patch/OpenCoreConfig.h"

#include <plist/plist.h>

#include <memory>

namespace sim {

namespace {

using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

plist_t data(const std::string &bytes) { return plist_new_data(bytes.data(), bytes.size()); }
plist_t data(const std::vector<uint8_t> &bytes) {
    return plist_new_data(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Every field OpenCore documents for an ACPI -> Patch entry, with its type: the unused ones
// at the values that leave them out of the matching.
plist_t patchEntry(const TableRename &rename) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "Base", plist_new_string(""));
    plist_dict_set_item(entry, "BaseSkip", plist_new_uint(0));
    plist_dict_set_item(entry, "Comment", plist_new_string(rename.comment.c_str()));
    plist_dict_set_item(entry, "Count", plist_new_uint(1));
    plist_dict_set_item(entry, "Enabled", plist_new_bool(1));
    plist_dict_set_item(entry, "Find", data(rename.find));
    plist_dict_set_item(entry, "Limit", plist_new_uint(0));
    plist_dict_set_item(entry, "Mask", data(std::string()));
    plist_dict_set_item(entry, "OemTableId", data(rename.oemTableId));
    plist_dict_set_item(entry, "Replace", data(rename.replace));
    plist_dict_set_item(entry, "ReplaceMask", data(std::string()));
    plist_dict_set_item(entry, "Skip", plist_new_uint(0));
    plist_dict_set_item(entry, "TableLength", plist_new_uint(0));
    plist_dict_set_item(entry, "TableSignature", data(rename.tableSignature));
    return entry;
}

} // namespace

std::string openCoreConfig(const std::string &ssdtFile, const std::vector<TableRename> &renames) {
    plist_t add = plist_new_dict();
    plist_dict_set_item(add, "Comment", plist_new_string("Marvane: brightness and power-source codes for the driver"));
    plist_dict_set_item(add, "Enabled", plist_new_bool(1));
    plist_dict_set_item(add, "Path", plist_new_string(ssdtFile.c_str()));
    plist_t adds = plist_new_array();
    plist_array_append_item(adds, add);

    plist_t patches = plist_new_array();
    for (const TableRename &rename : renames)
        plist_array_append_item(patches, patchEntry(rename));

    plist_t acpi = plist_new_dict();
    plist_dict_set_item(acpi, "Add", adds);
    plist_dict_set_item(acpi, "Patch", patches);
    Plist root(plist_new_dict(), &plist_free);
    plist_dict_set_item(root.get(), "ACPI", acpi);

    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

} // namespace sim
