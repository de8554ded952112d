// Notification requests with the kernel's rules: a handler runs on the thread that delivers,
// a request removed meanwhile hears nothing more, and remove() returns only once no other
// thread is inside its handler, so a driver may free what its handler uses right after.
#include "Notifiers.h"

#include <host/Contexts.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Guards the lists below and each request's place in them; never held while a handler runs.
std::mutex &listMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

// What every kind of request shares: whether it is on, and who is inside its handler.
struct Deliveries {
    bool enabled = true;
    std::vector<host::ContextId> inside;
    host::Blocker changed;

    // False when the request is off; else the caller runs the handler, then calls leave().
    bool enter()
    {
        host::ContextId me = host::currentContext();
        bool entered = false;
        changed.wait([&] {
            entered = enabled;
            if (entered)
                inside.push_back(me);
            return true;
        });
        return entered;
    }

    void leave()
    {
        host::ContextId me = host::currentContext();
        changed.wakeAll([&] { inside.erase(std::find(inside.begin(), inside.end(), me)); });
    }

    // Turns deliveries off and waits for other threads' handlers; a handler that removes its
    // own request does not wait for itself. True when they were on.
    bool disable()
    {
        host::ContextId me = host::currentContext();
        bool was = false;
        changed.wait([&] {
            was = was || enabled;
            enabled = false;
            return std::all_of(inside.begin(), inside.end(), [me](host::ContextId id) { return id == me; });
        });
        return was;
    }

    void enable(bool was)
    {
        if (was)
            changed.wakeAll([&] { enabled = true; });
    }
};

} // namespace

class IOServiceInterestNotifier : public IONotifier {
    OSDeclareDefaultStructors(IOServiceInterestNotifier)

public:
    void remove() override;
    bool disable() override { return deliveries.disable(); }
    void enable(bool was) override { deliveries.enable(was); }

    IOService *service = nullptr;  // not held, as the kernel does not; cleared when it goes
    IOServiceInterestHandler handler = nullptr;
    void *target = nullptr;
    void *ref = nullptr;
    Deliveries deliveries;
};

class IOServiceMatchingNotifier : public IONotifier {
    OSDeclareDefaultStructors(IOServiceMatchingNotifier)

public:
    void remove() override;
    bool disable() override { return deliveries.disable(); }
    void enable(bool was) override { deliveries.enable(was); }
    void deliver(IOService *service);

    OSDictionary *matching = nullptr;  // held until the request is freed
    IOServiceMatchingNotificationHandler handler = nullptr;
    void *target = nullptr;
    void *ref = nullptr;
    bool listed = false;
    Deliveries deliveries;

protected:
    void free() override;
};

OSDefineMetaClassAndAbstractStructors(IONotifier, OSObject)
OSDefineMetaClassAndStructors(IOServiceInterestNotifier, IONotifier)
OSDefineMetaClassAndStructors(IOServiceMatchingNotifier, IONotifier)

namespace {

// Each list holds a reference on the requests in it.
std::map<const IOService *, std::vector<IOServiceInterestNotifier *>> &interests()
{
    static auto *byService = new std::map<const IOService *, std::vector<IOServiceInterestNotifier *>>;
    return *byService;
}

std::vector<IOServiceMatchingNotifier *> &publishRequests()
{
    static auto *requests = new std::vector<IOServiceMatchingNotifier *>;
    return *requests;
}

// Takes the request out of the list; true when it was there (the caller drops the list's reference).
template <class T>
bool unlist(std::vector<T *> &list, T *request)
{
    auto found = std::find(list.begin(), list.end(), request);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

void IOServiceInterestNotifier::remove()
{
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        if (service) {
            auto &list = interests()[service];
            listed = unlist(list, this);
            if (list.empty())
                interests().erase(service);
        }
        service = nullptr;
    }
    deliveries.disable();
    if (listed)
        release();
    release();
}

void IOServiceMatchingNotifier::remove()
{
    bool wasListed;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        wasListed = listed && unlist(publishRequests(), this);
        listed = false;
    }
    deliveries.disable();
    if (wasListed)
        release();
    release();
}

void IOServiceMatchingNotifier::deliver(IOService *service)
{
    if (!deliveries.enter())
        return;
    service->retain();
    handler(target, ref, service, this);
    service->release();
    deliveries.leave();
}

void IOServiceMatchingNotifier::free()
{
    if (matching)
        matching->release();
    IONotifier::free();
}

namespace host {

IONotifier *addInterest(IOService *service, IOServiceInterestHandler handler, void *target, void *ref)
{
    auto *notifier = new IOServiceInterestNotifier;
    if (!notifier)
        return nullptr;
    notifier->init();
    notifier->service = service;
    notifier->handler = handler;
    notifier->target = target;
    notifier->ref = ref;
    notifier->retain();  // the list's
    std::lock_guard<std::mutex> lock(listMutex());
    interests()[service].push_back(notifier);
    return notifier;
}

void deliverToInterested(IOService *service, UInt32 type, void *argument, vm_size_t argSize)
{
    // Each request is held from the moment it is found, so that one removed meanwhile lives
    // until its turn has passed (and then hears nothing).
    std::vector<IOServiceInterestNotifier *> listening;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        auto found = interests().find(service);
        if (found != interests().end())
            listening = found->second;
        for (IOServiceInterestNotifier *notifier : listening)
            notifier->retain();
    }
    for (IOServiceInterestNotifier *notifier : listening) {
        if (notifier->deliveries.enter()) {
            notifier->handler(notifier->target, notifier->ref, type, service, argument, argSize);
            notifier->deliveries.leave();
        }
        notifier->release();
    }
}

void forgetInterests(IOService *service)
{
    std::vector<IOServiceInterestNotifier *> listening;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        auto found = interests().find(service);
        if (found == interests().end())
            return;
        listening = found->second;
        interests().erase(found);
        for (IOServiceInterestNotifier *notifier : listening)
            notifier->service = nullptr;
    }
    for (IOServiceInterestNotifier *notifier : listening)
        notifier->release();
}

IONotifier *addPublishRequest(OSDictionary *matching, IOServiceMatchingNotificationHandler handler, void *target,
                              void *ref, const std::vector<IOService *> &registeredAlready)
{
    auto *notifier = new IOServiceMatchingNotifier;
    if (!notifier)
        return nullptr;
    notifier->init();
    matching->retain();
    notifier->matching = matching;
    notifier->handler = handler;
    notifier->target = target;
    notifier->ref = ref;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        notifier->retain();  // the list's
        notifier->listed = true;
        publishRequests().push_back(notifier);
    }
    for (IOService *service : registeredAlready)
        if (matchesDictionary(matching, service))
            notifier->deliver(service);
    return notifier;
}

void announcePublished(IOService *service)
{
    std::vector<IOServiceMatchingNotifier *> requests;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        requests = publishRequests();
        for (IOServiceMatchingNotifier *notifier : requests)
            notifier->retain();
    }
    for (IOServiceMatchingNotifier *notifier : requests) {
        if (matchesDictionary(notifier->matching, service))
            notifier->deliver(service);
        notifier->release();
    }
}

} // namespace host
