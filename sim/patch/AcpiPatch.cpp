#include "sim/patch/AcpiPatch.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/patch/OpenCoreConfig.h"
#include "sim/patch/OwnerReadme.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchFolder.h"
#include "sim/patch/PatchSsdt.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"

#include <fstream>
#include <iterator>
#include <string_view>

namespace sim {

namespace {

std::vector<uint8_t> readBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FirmwareError(file.string() + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view text(const std::vector<uint8_t> &bytes) {
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace

AcpiPatch makeAcpiPatch(const std::vector<AcpiTable> &tables, const PatchDescription &description) {
    checkDescription(description);
    AcpiPatch patch;
    // Each rename is found in the tables as the earlier ones leave them, as the boot loader
    // applies them one after another.
    std::vector<AcpiTable> renamed = tables;
    for (const PatchedQuery &query : description.queries) {
        patch.renames.push_back(renameQuery(renamed, query));
        applyRename(renamed, patch.renames.back());
    }
    patch.ssdtAsl = patchSsdtAsl(description);
    TempFolder scratch;
    patch.ssdtAml = readBytes(compileAsl(patch.ssdtAsl, scratch.path(), kPatchSsdtName));
    return patch;
}

std::vector<AcpiTable> applyAcpiPatch(std::vector<AcpiTable> tables, const AcpiPatch &patch) {
    for (const TableRename &rename : patch.renames)
        applyRename(tables, rename);
    tables.push_back({"SSDT", patch.ssdtAml});
    return tables;
}

std::vector<std::string> kitFiles(const AcpiPatch &patch) {
    std::vector<std::string> files;
    if (!patch.renames.empty())
        files = {kPatchSsdtName + ".dsl", kPatchSsdtName + ".aml"};
    files.insert(files.end(), {"config-fragment.plist", "README.md"});
    return files;
}

void writeAcpiPatch(const AcpiPatch &patch, const std::filesystem::path &folder, const OwnerKit &kit) {
    PatchFolderWriter files(folder);
    if (!patch.renames.empty()) {
        files.write(kPatchSsdtName + ".dsl", patch.ssdtAsl);
        files.write(kPatchSsdtName + ".aml", text(patch.ssdtAml));
    }
    files.write("config-fragment.plist", openCoreConfig(kit.kext, kit.found, kPatchSsdtName + ".aml", patch.renames));
    files.write("README.md", ownerReadme(patch, kit));
    files.commit();
}

void writeFirmwareTables(const std::vector<AcpiTable> &tables, const std::filesystem::path &folder) {
    size_t ssdts = 0;
    for (const AcpiTable &table : tables) {
        std::string name = table.signature == "SSDT" ? "ssdt" + std::to_string(++ssdts) : "dsdt";
        writeTemporaryFile(folder / (name + ".dat"), text(table.bytes));
    }
}

} // namespace sim
