#include "sim/patch/AcpiPatch.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/patch/OpenCoreConfig.h"
#include "sim/patch/OwnerReadme.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchSsdt.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"

#include <fstream>
#include <iterator>

namespace sim {

namespace {

std::vector<uint8_t> readBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FirmwareError(file.string() + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path &file, const void *bytes, size_t size) {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(size));
    if (!out.flush())
        throw PatchError(file.string() + ": cannot be written");
}

void writeFile(const std::filesystem::path &file, const std::string &text) {
    writeFile(file, text.data(), text.size());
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
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw PatchError(folder.string() + ": cannot be made: " + error.message());
    if (!patch.renames.empty()) {
        writeFile(folder / (kPatchSsdtName + ".dsl"), patch.ssdtAsl);
        writeFile(folder / (kPatchSsdtName + ".aml"), patch.ssdtAml.data(), patch.ssdtAml.size());
    }
    writeFile(folder / "config-fragment.plist",
              openCoreConfig(kit.kext, kit.found, kPatchSsdtName + ".aml", patch.renames));
    writeFile(folder / "README.md", ownerReadme(patch, kit));
}

void writeFirmwareTables(const std::vector<AcpiTable> &tables, const std::filesystem::path &folder) {
    size_t ssdts = 0;
    for (const AcpiTable &table : tables) {
        std::string name = table.signature == "SSDT" ? "ssdt" + std::to_string(++ssdts) : "dsdt";
        writeFile(folder / (name + ".dat"), table.bytes.data(), table.bytes.size());
    }
}

} // namespace sim
