#include "sim/acpica/FirmwareTables.h"

#include "sim/acpica/ChildProcess.h"
#include "sim/acpica/FirmwareError.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace sim {

namespace {

constexpr size_t kHeaderSize = 36;

std::string readFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FirmwareError(file.string() + ": cannot be read");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string signatureOf(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    char signature[4] = {};
    in.read(signature, sizeof signature);
    return in ? std::string(signature, sizeof signature) : std::string();
}

// The interpreter would load a damaged table in part and go on; refuse it here instead.
void checkTable(const std::filesystem::path &file) {
    std::string bytes = readFile(file);
    if (bytes.size() < kHeaderSize)
        throw FirmwareError(file.string() + ": too short for a table header");
    auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    uint32_t length = byte(4) | byte(5) << 8 | byte(6) << 16 | static_cast<uint32_t>(byte(7)) << 24;
    if (length != bytes.size())
        throw FirmwareError(file.string() + ": the header gives " + std::to_string(length) +
                            " bytes, the file has " + std::to_string(bytes.size()));
    uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    if (sum != 0)
        throw FirmwareError(file.string() + ": checksum mismatch, the table is damaged");
}

// acpixtract names tables dsdt.dat, ssdt1.dat...; a folder may name them anyhow, so tables
// are recognised by their signature.
std::vector<std::filesystem::path> amlTablesIn(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> dsdt, ssdts;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error), end;
    for (; !error && entries != end; entries.increment(error)) {
        const std::filesystem::directory_entry &entry = *entries;
        // A link that leads nowhere, or back into itself, is a mistake the owner must see.
        bool regular = entry.is_regular_file(error);
        if (error)
            throw FirmwareError(entry.path().string() + ": cannot be read: " + error.message());
        if (!regular)
            continue;
        std::string signature = signatureOf(entry.path());
        if (signature == "DSDT")
            dsdt.push_back(entry.path());
        else if (signature == "SSDT")
            ssdts.push_back(entry.path());
    }
    if (error)
        throw FirmwareError(folder.string() + ": cannot be read: " + error.message());
    if (dsdt.size() != 1)
        throw FirmwareError(folder.string() + (dsdt.empty() ? ": no DSDT table" : ": more than one DSDT table"));
    std::sort(ssdts.begin(), ssdts.end(), [](const auto &a, const auto &b) {
        std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    dsdt.insert(dsdt.end(), ssdts.begin(), ssdts.end());
    for (const auto &table : dsdt)
        checkTable(table);
    return dsdt;
}

} // namespace

std::vector<std::filesystem::path> firmwareTables(const std::filesystem::path &dump,
                                                  const std::filesystem::path &scratch) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(dump, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw FirmwareError(dump.string() + ": cannot be read: " + error.message());
    if (std::filesystem::is_directory(status))
        return amlTablesIn(dump);
    if (!std::filesystem::is_regular_file(status))
        throw FirmwareError(dump.string() + ": no such file or folder");
    auto xtract = findTool("acpixtract", "acpica-tools");
    ToolRun run = runTool({xtract.string(), "-a", std::filesystem::absolute(dump).string()}, scratch,
                          std::chrono::seconds(30));
    // acpixtract exits 0 even when it finds nothing, so its output and files decide.
    if (run.exitCode != 0 || run.output.find("No ACPI tables were found") != std::string::npos)
        throw FirmwareError(dump.string() + ": not an acpidump text (no tables found)");
    try {
        return amlTablesIn(scratch);
    } catch (const FirmwareError &e) {
        throw FirmwareError(dump.string() + ": " + e.what());
    }
}

} // namespace sim
