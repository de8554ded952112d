#include "sim/patch/OpenCoreConfig.h"

#include "sim/patch/PatchLimits.h"

#include <plist/plist.h>

#include <memory>
#include <set>

namespace sim {

namespace {

using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

plist_t data(const std::string &bytes) { return plist_new_data(bytes.data(), bytes.size()); }
plist_t data(const std::vector<uint8_t> &bytes) {
    return plist_new_data(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Every field OpenCore documents for a Kernel -> Add entry. An empty MaxKernel sets no upper
// bound: a later kernel still fills in what the kext's older layout leaves out.
plist_t kextEntry(const KextBuild &kext) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "Arch", plist_new_string("x86_64"));
    plist_dict_set_item(entry, "BundlePath", plist_new_string("Marvane.kext"));
    plist_dict_set_item(entry, "Comment", plist_new_string((std::string(kKextComment) + ", built against the " +
                                                            kext.headers + " headers").c_str()));
    plist_dict_set_item(entry, "Enabled", plist_new_bool(1));
    plist_dict_set_item(entry, "ExecutablePath", plist_new_string("Contents/MacOS/Marvane"));
    plist_dict_set_item(entry, "MaxKernel", plist_new_string(""));
    plist_dict_set_item(entry, "MinKernel", plist_new_string(kext.minKernel.c_str()));
    plist_dict_set_item(entry, "PlistPath", plist_new_string("Contents/Info.plist"));
    return entry;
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

plist_t arrayOf(plist_t item) {
    plist_t array = plist_new_array();
    plist_array_append_item(array, item);
    return array;
}

} // namespace

const char *const kKextComment = "Marvane: the Fn hotkeys of Lenovo notebooks";

const std::vector<KextBuild> &kextBuilds() {
    static const std::vector<KextBuild> builds = {
        {"10.8", "OS X 10.8", "12.0.0"},
        {"15.4", "macOS 15", "24.0.0"},
    };
    return builds;
}

std::optional<KextBuild> kextBuild(const std::string &headers) {
    for (const KextBuild &build : kextBuilds())
        if (build.headers == headers)
            return build;
    return std::nullopt;
}

const KextBuild &defaultKextBuild() { return kextBuilds().back(); }

std::string ssdtComment(const PatchDescription &patched) {
    std::set<QueryEffect> served;
    std::string keys;
    for (const PatchedQuery &query : patched.queries)
        if (served.insert(query.effect).second)
            keys += (keys.empty() ? "" : ", ") + std::string(effectKey(query.effect));
    return "Marvane: the driver's codes for " + keys;
}

std::string openCoreConfig(const KextBuild &kext, const PatchDescription &patched, const std::string &ssdtFile,
                           const std::vector<TableRename> &renames) {
    Plist root(plist_new_dict(), &plist_free);
    plist_t kernel = plist_new_dict();
    plist_dict_set_item(kernel, "Add", arrayOf(kextEntry(kext)));
    plist_dict_set_item(root.get(), "Kernel", kernel);

    if (!renames.empty()) {
        plist_t add = plist_new_dict();
        plist_dict_set_item(add, "Comment", plist_new_string(ssdtComment(patched).c_str()));
        plist_dict_set_item(add, "Enabled", plist_new_bool(1));
        plist_dict_set_item(add, "Path", plist_new_string(ssdtFile.c_str()));
        plist_t patches = plist_new_array();
        for (const TableRename &rename : renames)
            plist_array_append_item(patches, patchEntry(rename));
        plist_t acpi = plist_new_dict();
        plist_dict_set_item(acpi, "Add", arrayOf(add));
        plist_dict_set_item(acpi, "Patch", patches);
        plist_dict_set_item(root.get(), "ACPI", acpi);
    }

    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

} // namespace sim
