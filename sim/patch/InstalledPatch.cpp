#include "sim/patch/InstalledPatch.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/OpenCoreFields.h"
#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PlistFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace sim {

namespace {

const char *const kFragment = "config-fragment.plist";

std::string withComment(const std::string &where, const std::string &comment) {
    return comment.empty() ? where : where + " (" + comment + ")";
}

AcpiPatchEntry patchEntry(const OpenCoreFields &fragment, plist_t entry, const std::string &where) {
    AcpiPatchEntry patch = fragment.patchEntry(entry, where);
    if (std::string fault = entryFault(patch); !fault.empty())
        fragment.fail(where + ": " + fault + ", so OpenCore refuses the entry");
    if (std::string fault = baseFault(patch); !fault.empty())
        fragment.fail(where + ": " + fault);
    return patch;
}

// An Add entry's Path, as OpenCore takes it from EFI/OC/ACPI (either slash a separator): a file
// of the folder or a subfolder of it, reached through no symbolic link.
std::filesystem::path tablePath(const OpenCoreFields &fragment, const std::filesystem::path &folder, std::string path,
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

AcpiTable addedTable(const OpenCoreFields &fragment, const std::filesystem::path &file, const std::string &where) {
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
    OpenCoreFields fragment(file);
    if (!fragment.item(root.get(), "ACPI", PLIST_DICT, "dictionary", "the fragment"))
        // A kit made where the driver hears every query holds the kext's entry alone.
        fragment.fail("the fragment has no ACPI dictionary: the kit holds no ACPI patch, so there is nothing to install");

    InstalledPatch patch;
    for (const auto &[entry, where] : fragment.entries(root.get(), "ACPI", "Patch")) {
        if (fragment.enabled(entry, where)) {
            AcpiPatchEntry read = patchEntry(fragment, entry, where);
            patch.patches.push_back({withComment(where, read.comment), std::move(read)});
        }
    }
    for (const auto &[entry, where] : fragment.entries(root.get(), "ACPI", "Add")) {
        fragment.string(entry, "Comment", where); // checked as OpenCore reads it
        std::string path = fragment.string(entry, "Path", where);
        // OpenCore passes over an entry without a Path, as one that is not enabled.
        if (fragment.enabled(entry, where) && !path.empty())
            patch.added.push_back(addedTable(fragment, tablePath(fragment, folder, path, where), where));
    }
    if (patch.patches.empty() && patch.added.empty())
        fragment.fail("no ACPI -> Add or Patch entry is enabled, so there is nothing to install");
    return patch;
}

std::vector<AcpiTable> installPatch(std::vector<AcpiTable> tables, const InstalledPatch &patch) {
    for (const InstalledPatch::Entry &entry : patch.patches)
        if (applyPatchEntry(tables, entry.patch) == 0)
            throw PatchError(entry.where + " changes nothing in these tables" +
                             (entry.patch.base.empty() ? std::string()
                                                       : " (where OpenCore's lookup finds its Base, " + entry.patch.base +
                                                             ", if it finds it in any: on some tables' AML it stops "
                                                             "short)"));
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
