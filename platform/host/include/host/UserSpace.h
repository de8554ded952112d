#pragma once
// A process in user space that asked for a service's general interest, as the kernel hands
// it each message the service sends its clients: a copy of the argument's bytes when the
// sender gave their size, else the argument pointer's own value, eight bytes of a kernel
// address.
#include <cstdint>
#include <mutex>
#include <vector>

class IONotifier;
class IOService;

namespace host {

class UserSpaceListener {
public:
    struct Message {
        uint32_t type;
        std::vector<uint8_t> argument;
    };

    // Listens from now until destroyed; the service must outlive the listener.
    explicit UserSpaceListener(IOService *service);
    ~UserSpaceListener();
    UserSpaceListener(const UserSpaceListener &) = delete;
    UserSpaceListener &operator=(const UserSpaceListener &) = delete;

    std::vector<Message> messages() const;

private:
    static int heard(void *target, void *, uint32_t type, IOService *, void *argument, unsigned long argSize);

    IONotifier *interest_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

} // namespace host
