#include "sim/patch/PatchFolder.h"

#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/process/CleanUp.h"
#include "sim/process/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// What the set holds, a line a file, so that a later run can tell it unchanged and replace it.
const char *const kManifest = ".marvane-patch";
const char *const kManifestHeading =
    "# The files that marvane-sim patch wrote here: a later run replaces them only while they are unchanged.\n";

std::string reason(int error) { return std::strerror(error); }

// FNV-1a: tells an owner's edit from the bytes that were written, not a forger.
std::string manifestLine(const std::string &name, std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(hex) + " " + std::to_string(bytes.size()) + " " + name + "\n";
}

bool inside(const std::filesystem::path &path, const std::filesystem::path &folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The folder without a trailing slash, so that its name and parent are its own.
std::filesystem::path plain(const std::filesystem::path &folder) {
    std::filesystem::path path = folder.lexically_normal();
    return path.has_filename() || path == path.root_path() ? path : path.parent_path();
}

std::string alreadyThere(const std::filesystem::path &entry) {
    return entry.string() + " is already there: patch writes into a new or empty folder, or over a set it wrote that "
                            "is unchanged, and overwrites nothing else";
}

// The files of `folder`'s manifest, each with its line; none when it has none a run wrote.
std::map<std::string, std::string> manifestOf(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    std::string text;
    try {
        text = readOwnerFile(folder / kManifest, OwnerLinks::Refused);
    } catch (const PatchError &) {
        return files;
    }
    if (text.rfind(kManifestHeading, 0) != 0)
        return files;
    std::istringstream lines(text.substr(std::strlen(kManifestHeading)));
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.substr(line.find(' ', line.find(' ') + 1) + 1);
        files[name] = line + "\n";
    }
    return files;
}

// Why `folder` cannot take the set, or "" when it is missing, empty, or holds a set that an
// earlier run wrote, unchanged.
std::string refusal(const std::filesystem::path &folder) {
    struct stat status {};
    if (lstat(plain(folder).c_str(), &status) != 0)
        return errno == ENOENT ? "" : folder.string() + ": " + reason(errno);
    if (S_ISLNK(status.st_mode))
        return folder.string() + " is a symbolic link: name the folder it leads to";
    if (!S_ISDIR(status.st_mode))
        return folder.string() + " is no folder";
    std::error_code error;
    std::set<std::string> names;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.insert(entry->path().filename().string());
    if (error)
        return folder.string() + ": " + error.message();
    std::map<std::string, std::string> written = manifestOf(folder);
    for (const std::string &name : names) {
        if (name == kManifest && !written.empty())
            continue;
        auto line = written.find(name);
        if (line == written.end())
            return alreadyThere(folder / name);
        std::string bytes;
        try {
            bytes = readOwnerFile(folder / name, OwnerLinks::Refused);
        } catch (const PatchError &) {
            return alreadyThere(folder / name);
        }
        if (manifestLine(name, bytes) != line->second)
            return (folder / name).string() + " has been changed since patch wrote it, and patch overwrites nothing "
                                              "it did not write";
    }
    return "";
}

} // namespace

void checkPatchFolder(const std::filesystem::path &folder, const std::filesystem::path &dump) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), error);
    std::filesystem::path source = std::filesystem::weakly_canonical(std::filesystem::absolute(dump), error);
    // A folder dump's tables are every file in it: a patch written there would be read as one.
    if (!error && std::filesystem::is_directory(source) && inside(target, source))
        throw PatchError(folder.string() + (target == source ? " is the dump's own folder" :
                                                               " is inside the dump's folder " + dump.string()) +
                         ": the patch goes into a folder of its own");
    if (std::string why = refusal(folder); !why.empty())
        throw PatchError(why);
}

PatchFolderWriter::PatchFolderWriter(const std::filesystem::path &folder) : folder_(plain(folder)) {
    std::filesystem::path parent = folder_.parent_path().empty() ? "." : folder_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        fail("its folder " + parent.string() + " cannot be made: " + error.message());
    std::string pattern = (parent / ("." + folder_.filename().string() + ".marvane-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        fail("no folder can be made beside it: " + reason(errno));
    staging_ = pattern;
    cleanup::addFolder(staging_);
}

PatchFolderWriter::~PatchFolderWriter() {
    if (staging_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(staging_, ignored);
    cleanup::forgetFolder(staging_);
}

void PatchFolderWriter::fail(const std::string &what) const {
    throw PatchError("cannot write the patch to " + folder_.string() + ": " + what + "; nothing was written there");
}

void PatchFolderWriter::write(const std::string &name, std::string_view bytes) {
    writeFile(name, bytes);
    manifest_ += manifestLine(name, bytes);
}

void PatchFolderWriter::writeFile(const std::string &name, std::string_view bytes) {
    std::filesystem::path file = staging_ / name;
    // Made new in a folder of this run's own: no link and no file of anyone else's is there.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : writeAll(fd, bytes);
    // A disk that fills up may say so only once the data is flushed.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (fd >= 0 && close(fd) != 0 && !error)
        error = errno;
    if (error)
        fail(name + ": " + reason(error));
}

void PatchFolderWriter::commit() {
    writeFile(kManifest, kManifestHeading + manifest_);
    mode_t mask = umask(0);
    umask(mask);
    if (chmod(staging_.c_str(), 0777 & ~mask) != 0)
        fail(reason(errno));
    // Takes the place of nothing or of an empty folder, at once.
    if (rename(staging_.c_str(), folder_.c_str()) == 0) {
        cleanup::forgetFolder(staging_);
        staging_.clear();
        return;
    }
    int error = errno;
    if (error != EEXIST && error != ENOTEMPTY)
        fail(reason(error));
    // An earlier set (another run's, meanwhile, too): checked again, then swapped with this one
    // at once, so that the folder holds one whole set at every moment. The earlier set is left
    // here, and removed with the staging folder.
    if (std::string why = refusal(folder_); !why.empty())
        throw PatchError(why);
    if (renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE) != 0)
        fail("the earlier patch there cannot be replaced: " + reason(errno));
}

} // namespace sim
