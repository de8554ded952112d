#include "sim/patch/InstalledPatch.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PlistFile.h"

namespace sim {

namespace {

const char *const kFragment = "config-fragment.plist";

class Fragment {
public:
    explicit Fragment(const std::filesystem::path &file) : file_(file) {}

    [[noreturn]] void fail(const std::string &what) const { throw PatchError(file_.string() + ": " + what); }

    plist_t item(plist_t dict, const char *key, plist_type type, const std::string &where) const {
        plist_t node = PLIST_IS_DICT(dict) ? plist_dict_get_item(dict, key) : nullptr;
        if (!node || plist_get_node_type(node) != type)
            fail(where + " has no " + key + " of the type OpenCore reads");
        return node;
    }
    std::string data(plist_t dict, const char *key, const std::string &where) const {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(item(dict, key, PLIST_DATA, where), &bytes, &length);
        std::string value(bytes, length);
        free(bytes);
        return value;
    }
    std::string string(plist_t dict, const char *key, const std::string &where) const {
        char *text = nullptr;
        plist_get_string_val(item(dict, key, PLIST_STRING, where), &text);
        std::string value(text);
        free(text);
        return value;
    }
    bool enabled(plist_t dict, const std::string &where) const {
        uint8_t value = 0;
        plist_get_bool_val(item(dict, "Enabled", PLIST_BOOLEAN, where), &value);
        return value != 0;
    }

private:
    std::filesystem::path file_;
};

std::vector<uint8_t> bytesOf(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

AcpiPatch readAcpiPatch(const std::filesystem::path &folder) {
    std::filesystem::path file = folder / kFragment;
    Plist root = readPlistFile(file);
    Fragment fragment(file);
    plist_t acpi = fragment.item(root.get(), "ACPI", PLIST_DICT, "the fragment");
    plist_t adds = fragment.item(acpi, "Add", PLIST_ARRAY, "ACPI");
    plist_t patches = fragment.item(acpi, "Patch", PLIST_ARRAY, "ACPI");

    AcpiPatch patch;
    for (uint32_t i = 0; i < plist_array_get_size(patches); ++i) {
        std::string where = "ACPI -> Patch entry " + std::to_string(i);
        plist_t entry = plist_array_get_item(patches, i);
        if (!fragment.enabled(entry, where))
            continue;
        uint64_t count = 0;
        plist_get_uint_val(fragment.item(entry, "Count", PLIST_UINT, where), &count);
        if (count != 1)
            fragment.fail(where + ": Count is " + std::to_string(count) + ", not 1");
        TableRename rename{fragment.data(entry, "TableSignature", where), fragment.data(entry, "OemTableId", where),
                           bytesOf(fragment.data(entry, "Find", where)), bytesOf(fragment.data(entry, "Replace", where)),
                           fragment.string(entry, "Comment", where)};
        if (rename.tableSignature.size() != 4 || rename.oemTableId.size() != 8)
            fragment.fail(where + ": TableSignature takes 4 bytes and OemTableId 8");
        if (rename.find.empty() || rename.find.size() != rename.replace.size())
            fragment.fail(where + ": Find and Replace must be as long as each other, and not empty");
        patch.renames.push_back(std::move(rename));
    }

    std::string table;
    for (uint32_t i = 0; i < plist_array_get_size(adds); ++i) {
        std::string where = "ACPI -> Add entry " + std::to_string(i);
        plist_t entry = plist_array_get_item(adds, i);
        if (!fragment.enabled(entry, where))
            continue;
        if (!table.empty())
            fragment.fail("more than one ACPI -> Add entry is enabled");
        table = fragment.string(entry, "Path", where);
        // A file of the patch's own folder, as OpenCore takes it from EFI/OC/ACPI: no path
        // may lead elsewhere.
        if (table.empty() || table.find('/') != std::string::npos || table.find('\\') != std::string::npos ||
            table == "." || table == "..")
            fragment.fail(where + ": Path \"" + table + "\" is no file name of the patch's folder");
    }
    if (table.empty())
        fragment.fail("no enabled ACPI -> Add entry");
    patch.ssdtAml = bytesOf(readOwnerFile(folder / table, OwnerLinks::Refused));
    if (patch.ssdtAml.size() < 36 || std::string(patch.ssdtAml.begin(), patch.ssdtAml.begin() + 4) != "SSDT")
        throw PatchError((folder / table).string() + ": not an SSDT");
    return patch;
}

PatchedTables::PatchedTables(const std::filesystem::path &dump, const std::filesystem::path &patchFolder)
    : dump_(folder_.path() / "tables") {
    AcpiPatch patch = readAcpiPatch(patchFolder);
    std::vector<AcpiTable> tables;
    try {
        tables = applyAcpiPatch(readFirmwareTables(dump), patch);
    } catch (const PatchError &error) {
        throw PatchError("the patch in " + patchFolder.string() + " does not fit " + dump.string() + ": " + error.what());
    }
    std::filesystem::create_directory(dump_);
    writeFirmwareTables(tables, dump_);
}

} // namespace sim
