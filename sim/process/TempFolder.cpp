#include "sim/process/TempFolder.h"

#include "sim/process/CleanUp.h"
#include "sim/process/ToolError.h"
#include "sim/process/WriteAll.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {

constexpr const char *kPrefix = "marvane-acpica-";

} // namespace

TempFolder::TempFolder() {
    std::error_code error;
    // A relative TMPDIR is taken from the current directory, once: the folder's path is handed
    // to tools that run in other directories.
    std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (!error)
        system = std::filesystem::absolute(system, error);
    if (error)
        throw ToolError("cannot create a temporary folder: no temporary directory (" + error.message() +
                            "; see TMPDIR)");
    std::string pattern = (system / (std::string(kPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw ToolError("cannot create a temporary folder in " + system.string() + ": " +
                            std::string(std::strerror(errno)));
    path_ = pattern;
    cleanup::addFolder(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    cleanup::forgetFolder(path_);
}

void writeTemporaryFile(const std::filesystem::path &file, std::string_view bytes) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : writeAll(fd, bytes);
    if (fd >= 0 && close(fd) != 0 && !error)
        error = errno;
    if (!error)
        return;
    std::string why = std::strerror(error);
    if (saysDiskFull(why))
        why += ": " + temporaryDirectoryFull(file);
    throw ToolError("cannot write " + file.string() + ": " + why);
}

bool saysDiskFull(const std::string &text) {
    return text.find(std::strerror(ENOSPC)) != std::string::npos ||
           text.find(std::strerror(EDQUOT)) != std::string::npos;
}

std::string temporaryDirectoryFull(const std::filesystem::path &file) {
    // A folder made inside a TempFolder (a twin interpreter's) is one level deeper.
    std::filesystem::path folder = file.parent_path();
    while (folder.parent_path().filename().string().rfind(kPrefix, 0) == 0)
        folder = folder.parent_path();
    return "the temporary directory " + folder.parent_path().string() +
           " is full (make room there, or set TMPDIR to another one)";
}

} // namespace sim
