#include "sim/patch/InstalledPatch.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PlistFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace sim {

namespace {

const char *const kFragment = "config-fragment.plist";

// The fragment's fields as OpenCore's schema reads them: a missing one at its failsafe value,
// one of another type refused (OpenCore would pass it over with a warning and use the failsafe,
// which is not what its author meant).
class Fragment {
public:
    explicit Fragment(const std::filesystem::path &file) : file_(file) {}

    [[noreturn]] void fail(const std::string &what) const { throw PatchError(file_.string() + ": " + what); }

    plist_t item(plist_t dict, const char *key, plist_type type, const char *typeName, const std::string &where) const {
        plist_t node = plist_dict_get_item(dict, key);
        if (node && plist_get_node_type(node) != type)
            fail(where + ": " + key + " is no " + typeName + ", the type OpenCore reads");
        return node;
    }
    plist_t dict(plist_t node, const std::string &where) const {
        if (!PLIST_IS_DICT(node))
            fail(where + " is no dictionary");
        return node;
    }
    std::vector<uint8_t> data(plist_t dict, const char *key, const std::string &where) const {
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
    // OpenCore's fixed-size data, all zero when missing.
    std::string fixedData(plist_t dict, const char *key, size_t size, const std::string &where) const {
        if (!plist_dict_get_item(dict, key))
            return std::string(size, '\0');
        std::vector<uint8_t> value = data(dict, key, where);
        if (value.size() != size)
            fail(where + ": " + key + " has " + std::to_string(value.size()) + " bytes, not " + std::to_string(size));
        return std::string(value.begin(), value.end());
    }
    std::string string(plist_t dict, const char *key, const std::string &where) const {
        plist_t node = item(dict, key, PLIST_STRING, "string", where);
        if (!node)
            return "";
        char *text = nullptr;
        plist_get_string_val(node, &text);
        std::string value(text);
        free(text);
        return value;
    }
    uint32_t integer(plist_t dict, const char *key, const std::string &where) const {
        plist_t node = item(dict, key, PLIST_UINT, "integer", where);
        uint64_t value = 0;
        if (node)
            plist_get_uint_val(node, &value);
        if (value > std::numeric_limits<uint32_t>::max())
            fail(where + ": " + key + " is " + std::to_string(value) + ", more than OpenCore's 32 bits hold");
        return static_cast<uint32_t>(value);
    }
    bool enabled(plist_t dict, const std::string &where) const {
        plist_t node = item(dict, "Enabled", PLIST_BOOLEAN, "boolean", where);
        uint8_t value = 0;
        if (node)
            plist_get_bool_val(node, &value);
        return value != 0;
    }
    // An array of the ACPI dictionary, empty when missing.
    std::vector<plist_t> entries(plist_t acpi, const char *key) const {
        plist_t array = item(acpi, key, PLIST_ARRAY, "array", "ACPI");
        std::vector<plist_t> all;
        for (uint32_t i = 0; array && i < plist_array_get_size(array); ++i)
            all.push_back(dict(plist_array_get_item(array, i), std::string("ACPI -> ") + key + " entry " + std::to_string(i)));
        return all;
    }

private:
    std::filesystem::path file_;
};

std::string withComment(const std::string &where, const std::string &comment) {
    return comment.empty() ? where : where + " (" + comment + ")";
}

AcpiPatchEntry patchEntry(const Fragment &fragment, plist_t entry, const std::string &where) {
    AcpiPatchEntry patch;
    patch.comment = fragment.string(entry, "Comment", where);
    patch.tableSignature = fragment.fixedData(entry, "TableSignature", 4, where);
    patch.oemTableId = fragment.fixedData(entry, "OemTableId", 8, where);
    patch.tableLength = fragment.integer(entry, "TableLength", where);
    patch.find = fragment.data(entry, "Find", where);
    patch.mask = fragment.data(entry, "Mask", where);
    patch.replace = fragment.data(entry, "Replace", where);
    patch.replaceMask = fragment.data(entry, "ReplaceMask", where);
    patch.count = fragment.integer(entry, "Count", where);
    patch.skip = fragment.integer(entry, "Skip", where);
    patch.limit = fragment.integer(entry, "Limit", where);
    fragment.integer(entry, "BaseSkip", where); // checked as OpenCore reads it; it counts only with a Base
    // OpenCore finds a Base by parsing the table's AML its own way; a guess at its offset would
    // show a patch that OpenCore may apply elsewhere.
    if (!fragment.string(entry, "Base", where).empty())
        fragment.fail(where + ": Base is set, and where OpenCore finds it in the AML is not simulated; the patch "
                              "that marvane-sim writes uses none");
    if (std::string fault = entryFault(patch); !fault.empty())
        fragment.fail(where + ": " + fault + ", so OpenCore refuses the entry");
    return patch;
}

// An Add entry's Path, as OpenCore takes it from EFI/OC/ACPI (either slash a separator): a file
// of the folder or a subfolder of it, reached through no symbolic link.
std::filesystem::path tablePath(const Fragment &fragment, const std::filesystem::path &folder, std::string path,
                                const std::string &where) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::filesystem::path relative(path);
    std::filesystem::path file = folder;
    for (const std::filesystem::path &part : relative) {
        if (relative.is_absolute() || part.empty() || part == "." || part == "..")
            fragment.fail(where + ": Path \"" + path + "\" is no path inside the patch's folder");
        file /= part;
        struct stat status {};
        if (file != folder / relative && lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            fragment.fail(where + ": Path \"" + path + "\" leads through a symbolic link, " + file.string());
    }
    return file;
}

AcpiTable addedTable(const Fragment &fragment, const std::filesystem::path &file, const std::string &where) {
    std::string bytes;
    try {
        bytes = readOwnerFile(file, OwnerLinks::Refused);
    } catch (const PatchError &error) {
        fragment.fail(where + ": " + error.what());
    }
    // What OpenCore's AcpiInsertTable takes: a header whose length (little-endian) is the file's.
    uint32_t length = 0;
    for (size_t i = 0; i < 4 && bytes.size() >= 8; ++i)
        length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 + i])) << (8 * i);
    if (bytes.size() < 36 || length != bytes.size())
        fragment.fail(where + ": " + file.string() + " is no ACPI table whose header gives its length, which OpenCore "
                              "does not add");
    std::string signature = bytes.substr(0, 4);
    if (signature != "SSDT" && signature != "DSDT")
        fragment.fail(where + ": " + file.string() + " is a table " + signature +
                      ", and the notebook's interpreter runs only DSDT and SSDT");
    return {signature, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

} // namespace

InstalledPatch readInstalledPatch(const std::filesystem::path &folder) {
    std::filesystem::path file = folder / kFragment;
    Plist root = readPlistFile(file);
    Fragment fragment(file);
    plist_t acpi = fragment.item(root.get(), "ACPI", PLIST_DICT, "dictionary", "the fragment");
    if (!acpi)
        fragment.fail("the fragment has no ACPI dictionary");

    InstalledPatch patch;
    std::vector<plist_t> patches = fragment.entries(acpi, "Patch");
    for (size_t i = 0; i < patches.size(); ++i) {
        std::string where = "ACPI -> Patch entry " + std::to_string(i);
        if (fragment.enabled(patches[i], where)) {
            AcpiPatchEntry entry = patchEntry(fragment, patches[i], where);
            patch.patches.push_back({withComment(where, entry.comment), std::move(entry)});
        }
    }
    std::vector<plist_t> adds = fragment.entries(acpi, "Add");
    for (size_t i = 0; i < adds.size(); ++i) {
        std::string where = "ACPI -> Add entry " + std::to_string(i);
        fragment.string(adds[i], "Comment", where); // checked as OpenCore reads it
        std::string path = fragment.string(adds[i], "Path", where);
        // OpenCore passes over an entry without a Path, as one that is not enabled.
        if (fragment.enabled(adds[i], where) && !path.empty())
            patch.added.push_back(addedTable(fragment, tablePath(fragment, folder, path, where), where));
    }
    if (patch.patches.empty() && patch.added.empty())
        fragment.fail("no ACPI -> Add or Patch entry is enabled, so there is nothing to install");
    return patch;
}

std::vector<AcpiTable> installPatch(std::vector<AcpiTable> tables, const InstalledPatch &patch) {
    for (const InstalledPatch::Entry &entry : patch.patches)
        if (applyPatchEntry(tables, entry.patch) == 0)
            throw PatchError(entry.where + " changes nothing in these tables");
    for (const AcpiTable &added : patch.added) {
        auto dsdt = std::find_if(tables.begin(), tables.end(), [](const AcpiTable &t) { return t.signature == "DSDT"; });
        if (added.signature != "DSDT")
            tables.push_back(added);
        else if (dsdt != tables.end())
            *dsdt = added;
        else
            throw PatchError("an added DSDT has no DSDT to replace, which OpenCore refuses");
    }
    return tables;
}

PatchedTables::PatchedTables(const std::filesystem::path &dump, const std::filesystem::path &patchFolder)
    : dump_(folder_.path() / "tables") {
    InstalledPatch patch = readInstalledPatch(patchFolder);
    std::vector<AcpiTable> tables;
    try {
        tables = installPatch(readFirmwareTables(dump), patch);
    } catch (const PatchError &error) {
        throw PatchError("the patch in " + patchFolder.string() + " does not fit " + dump.string() + ": " + error.what());
    }
    std::filesystem::create_directory(dump_);
    writeFirmwareTables(tables, dump_);
}

} // namespace sim
