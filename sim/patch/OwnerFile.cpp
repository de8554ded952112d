#include "sim/patch/OwnerFile.h"

#include "sim/patch/PatchError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(const std::filesystem::path &file, const std::string &what) {
    throw PatchError(file.string() + ": " + what);
}

} // namespace

std::string readOwnerFile(const std::filesystem::path &file, OwnerLinks links) {
    // Non-blocking: a FIFO at the name is refused below instead of waiting for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == OwnerLinks::Refused ? O_NOFOLLOW : 0);
    Descriptor fd(open(file.c_str(), flags));
    if (fd.get() < 0) {
        int error = errno;
        struct stat link {};
        if (links == OwnerLinks::Refused && lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            fail(file, "is a symbolic link");
        fail(file, std::string("cannot be read: ") + std::strerror(error));
    }
    // Checked on the file that was opened, so that nothing can be put in its place meanwhile.
    struct stat status {};
    if (fstat(fd.get(), &status) != 0)
        fail(file, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        fail(file, "is no regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > kOwnerFileLimit)
        fail(file, "is larger than " + std::to_string(kOwnerFileLimit >> 20) + " MiB");
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(file, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() > kOwnerFileLimit)
            fail(file, "is larger than " + std::to_string(kOwnerFileLimit >> 20) + " MiB");
    }
}

} // namespace sim
