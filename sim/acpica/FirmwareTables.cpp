#include "sim/acpica/FirmwareTables.h"

#include "sim/acpica/AcpiDumpText.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/process/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr size_t kHeaderSize = 36;
// The largest dumps seen hold a few megabytes of text, and their largest tables a few hundred
// kilobytes: anything near this is no notebook's, and is refused before it is read.
constexpr size_t kFileLimit = 64u << 20;

[[noreturn]] void cannotRead(const std::filesystem::path &file, int error) {
    throw FirmwareError(file.string() + ": cannot be read: " + std::strerror(error));
}

// The whole file, or no more than `limit` bytes of it: its size is checked before anything is
// read (a sparse file may say gigabytes), and again as it is read (it may grow meanwhile).
std::string readFile(const std::filesystem::path &file, size_t limit, const char *what) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        cannotRead(file, errno);
    std::string bytes;
    struct stat status;
    int error = fstat(fd, &status) != 0 ? errno : 0;
    bool tooLarge = !error && static_cast<uint64_t>(status.st_size) > limit;
    if (!error && !tooLarge) {
        bytes.resize(static_cast<size_t>(status.st_size) + 1);
        size_t done = 0;
        for (;;) {
            if (done == bytes.size())
                bytes.resize(std::min(bytes.size() * 2, limit + 1));
            if (done > limit) {
                tooLarge = true;
                break;
            }
            ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error = errno;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    }
    close(fd);
    if (error)
        cannotRead(file, error);
    if (tooLarge)
        throw FirmwareError(file.string() + ": " +
                            std::to_string(status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : bytes.size()) +
                            " bytes, more than " + what + " may have (" + std::to_string(limit >> 20) + " MiB)");
    return bytes;
}

// The first four bytes, or fewer for a shorter file.
std::string signatureOf(const std::filesystem::path &file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        cannotRead(file, errno);
    char signature[4];
    ssize_t got;
    while ((got = read(fd, signature, sizeof signature)) < 0 && errno == EINTR) {
    }
    int error = got < 0 ? errno : 0;
    close(fd);
    if (error)
        cannotRead(file, error);
    return std::string(signature, static_cast<size_t>(got));
}

// The interpreter would load a damaged table in part and go on; refuse it here instead.
// `where` names the table for the user; `holder` is what holds its bytes ("the file").
void checkTable(const std::vector<uint8_t> &bytes, const std::string &where, const std::string &holder) {
    if (bytes.size() < kHeaderSize)
        throw FirmwareError(where + ": too short for a table header");
    uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    if (length > bytes.size())
        throw FirmwareError(where + ": cut short: the header gives " + std::to_string(length) + " bytes, " + holder +
                            " has " + std::to_string(bytes.size()));
    if (length != bytes.size())
        throw FirmwareError(where + ": the header gives " + std::to_string(length) + " bytes, " + holder + " has " +
                            std::to_string(bytes.size()));
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    if (sum != 0)
        throw FirmwareError(where + ": checksum mismatch, the table is damaged");
}

// A table read and checked, and the file of the user's folder that holds it: none for a table
// of an acpidump text.
struct CheckedTable {
    AcpiTable table;
    std::filesystem::path file;
};

// acpixtract names tables dsdt.dat, ssdt1.dat...; a folder may name them anyhow, so tables
// are recognised by their signature.
std::vector<CheckedTable> folderTables(const std::filesystem::path &folder) {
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
    std::sort(dsdt.begin(), dsdt.end());
    if (dsdt.empty())
        throw FirmwareError(folder.string() + ": no DSDT table");
    if (dsdt.size() > 1)
        throw FirmwareError(folder.string() + ": more than one DSDT table (" + dsdt[0].filename().string() + " and " +
                            dsdt[1].filename().string() + "): a notebook has one, so which to run is not known");
    std::sort(ssdts.begin(), ssdts.end(), [](const auto &a, const auto &b) {
        std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    dsdt.insert(dsdt.end(), ssdts.begin(), ssdts.end());
    std::vector<CheckedTable> tables;
    for (const auto &file : dsdt) {
        std::string bytes = readFile(file, kFileLimit, "a table");
        CheckedTable checked{{bytes.substr(0, 4), std::vector<uint8_t>(bytes.begin(), bytes.end())}, file};
        checkTable(checked.table.bytes, file.string(), "the file");
        tables.push_back(std::move(checked));
    }
    return tables;
}

// The AML tables of an acpidump text, checked, the DSDT first. Every mistake names the dump
// and the line of the table's header.
std::vector<CheckedTable> dumpTables(const std::filesystem::path &dump) {
    std::string text = readFile(dump, kFileLimit, "an acpidump text");
    std::vector<AcpiTable> tables;
    std::vector<size_t> lines;
    try {
        tables = readAcpiDump(text, &lines);
    } catch (const FirmwareError &e) {
        throw FirmwareError(dump.string() + ":" + e.what());
    }
    if (tables.empty())
        throw FirmwareError(dump.string() + ": not an acpidump text (no tables found)");
    std::vector<CheckedTable> dsdt, ssdts;
    size_t dsdtLine = 0;
    for (size_t i = 0; i < tables.size(); ++i) {
        AcpiTable &table = tables[i];
        std::string where = dump.string() + ":" + std::to_string(lines[i]) + ": the table " + table.signature;
        if (table.signature != "DSDT" && table.signature != "SSDT")
            continue;
        if (table.signature == "DSDT" && dsdtLine)
            throw FirmwareError(where + ": a second DSDT (the first is at line " + std::to_string(dsdtLine) +
                                "): a notebook has one, so which to run is not known");
        checkTable(table.bytes, where, "the dump");
        if (table.signature == "DSDT")
            dsdtLine = lines[i];
        (table.signature == "DSDT" ? dsdt : ssdts).push_back({std::move(table), {}});
    }
    if (dsdt.empty())
        throw FirmwareError(dump.string() + ": no DSDT table");
    dsdt.insert(dsdt.end(), std::make_move_iterator(ssdts.begin()), std::make_move_iterator(ssdts.end()));
    return dsdt;
}

std::vector<CheckedTable> tablesOf(const std::filesystem::path &dump) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(dump, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw FirmwareError(dump.string() + ": cannot be read: " + error.message());
    if (std::filesystem::is_directory(status))
        return folderTables(dump);
    if (!std::filesystem::exists(status))
        throw FirmwareError(dump.string() + ": no such file or folder");
    // A device or a pipe may never end.
    if (!std::filesystem::is_regular_file(status))
        throw FirmwareError(dump.string() + ": not a regular file or folder");
    return dumpTables(dump);
}

// ACPICA installs a table that is byte for byte one it has installed already only once (a dump
// may hold the same SSDT twice), so the copies are left out here as they are on the OS.
std::vector<CheckedTable> checkedTables(const std::filesystem::path &dump) {
    std::vector<CheckedTable> tables;
    for (CheckedTable &checked : tablesOf(dump))
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const CheckedTable &kept) { return kept.table.bytes == checked.table.bytes; }))
            tables.push_back(std::move(checked));
    return tables;
}

} // namespace

std::vector<std::filesystem::path> firmwareTables(const std::filesystem::path &dump,
                                                  const std::filesystem::path &scratch) {
    std::vector<std::filesystem::path> files;
    size_t ssdts = 0;
    for (const CheckedTable &checked : checkedTables(dump)) {
        std::filesystem::path file = checked.file;
        if (file.empty()) {
            // As acpixtract names them.
            file = scratch / (checked.table.signature == "DSDT" ? "dsdt.dat" : "ssdt" + std::to_string(++ssdts) + ".dat");
            writeTemporaryFile(file, std::string_view(reinterpret_cast<const char *>(checked.table.bytes.data()),
                                                      checked.table.bytes.size()));
        }
        files.push_back(file);
    }
    return files;
}

std::vector<AcpiTable> readFirmwareTables(const std::filesystem::path &dump) {
    std::vector<AcpiTable> tables;
    for (CheckedTable &checked : checkedTables(dump))
        tables.push_back(std::move(checked.table));
    return tables;
}

} // namespace sim
