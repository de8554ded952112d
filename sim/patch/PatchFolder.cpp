#include "sim/patch/PatchFolder.h"

#include "sim/patch/PatchError.h"
#include "sim/process/CleanUp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

std::string reason(int error) { return std::strerror(error); }

bool inside(const std::filesystem::path &path, const std::filesystem::path &folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The folder without a trailing slash, so that its name and parent are its own.
std::filesystem::path plain(const std::filesystem::path &folder) {
    std::filesystem::path path = folder.lexically_normal();
    return path.has_filename() || path == path.root_path() ? path : path.parent_path();
}

// Throws PatchError unless `folder` is missing or an empty folder of its own.
void checkEmptyFolder(const std::filesystem::path &folder) {
    struct stat status {};
    if (lstat(plain(folder).c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw PatchError(folder.string() + ": " + reason(errno));
    }
    if (S_ISLNK(status.st_mode))
        throw PatchError(folder.string() + " is a symbolic link: name the folder it leads to");
    if (!S_ISDIR(status.st_mode))
        throw PatchError(folder.string() + " is no folder");
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        throw PatchError(folder.string() + ": " + error.message());
    if (entries != std::filesystem::directory_iterator())
        throw PatchError(entries->path().string() + " is already there: patch writes only into a new or empty "
                                                    "folder, and overwrites nothing it did not write");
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
    checkEmptyFolder(folder);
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
    std::filesystem::path file = staging_ / name;
    // Made new in a folder of this run's own: no link and no file of anyone else's is there.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : 0;
    for (size_t done = 0; !error && done < bytes.size();) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += static_cast<size_t>(wrote);
    }
    // A disk that fills up may say so only once the data is flushed.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (fd >= 0 && close(fd) != 0 && !error)
        error = errno;
    if (error)
        fail(name + ": " + reason(error));
}

void PatchFolderWriter::commit() {
    mode_t mask = umask(0);
    umask(mask);
    if (chmod(staging_.c_str(), 0777 & ~mask) != 0)
        fail(reason(errno));
    // Takes the place of nothing or of an empty folder only, at once: a run that got there
    // first keeps its own whole set.
    if (rename(staging_.c_str(), folder_.c_str()) != 0) {
        int error = errno;
        if (error == EEXIST || error == ENOTEMPTY || error == ENOTDIR || error == EISDIR)
            checkEmptyFolder(folder_);
        fail(reason(error));
    }
    cleanup::forgetFolder(staging_);
    staging_.clear();
}

} // namespace sim
