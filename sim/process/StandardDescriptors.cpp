#include "sim/process/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {

bool closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// The lowest free number is the closed one: the open takes it.
void hold(int fd, int flags)
{
    int held = open("/dev/null", flags | O_CLOEXEC);
    if (held >= 0 && held != fd)
        close(held);  // not reached while the lower ones are held
}

} // namespace

ClosedDescriptors reserveStandardDescriptors()
{
    ClosedDescriptors found{closed(STDIN_FILENO), closed(STDOUT_FILENO), closed(STDERR_FILENO)};
    if (found.input)
        hold(STDIN_FILENO, O_WRONLY);
    if (found.output)
        hold(STDOUT_FILENO, O_RDONLY);
    if (found.error)
        hold(STDERR_FILENO, O_RDONLY);
    return found;
}

} // namespace sim
