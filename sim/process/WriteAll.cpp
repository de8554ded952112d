#include "sim/process/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace sim {

int writeAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR)
            return errno;
        if (wrote > 0)
            done += static_cast<size_t>(wrote);
    }
    return 0;
}

} // namespace sim
