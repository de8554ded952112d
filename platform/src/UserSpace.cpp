#include <IOKit/IOService.h>

#include <host/UserSpace.h>

#include <cstring>

namespace host {

UserSpaceListener::UserSpaceListener(IOService *service)
{
    interest_ = service->registerInterest(gIOGeneralInterest, &UserSpaceListener::heard, this);
}

UserSpaceListener::~UserSpaceListener()
{
    if (interest_)
        interest_->remove();
}

std::vector<UserSpaceListener::Message> UserSpaceListener::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int UserSpaceListener::heard(void *target, void *, uint32_t type, IOService *, void *argument, unsigned long argSize)
{
    Message message{type, {}};
    if (argSize) {
        const auto *bytes = static_cast<const uint8_t *>(argument);
        message.argument.assign(bytes, bytes + argSize);
    } else {
        // As the kernel's user client does: the pointer itself becomes the message's argument.
        uint64_t pointer = reinterpret_cast<uintptr_t>(argument);
        message.argument.resize(sizeof pointer);
        std::memcpy(message.argument.data(), &pointer, sizeof pointer);
    }
    auto *listener = static_cast<UserSpaceListener *>(target);
    std::lock_guard<std::mutex> lock(listener->mutex_);
    listener->messages_.push_back(std::move(message));
    return kIOReturnSuccess;
}

} // namespace host
