#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

#include "Notifiers.h"

#include <host/Contexts.h>
#include <host/Objects.h>
#include <host/Registry.h>
#include <host/Services.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

OSDefineMetaClassAndStructors(IOService, IORegistryEntry)

struct IOService::ServiceData {
    bool started = false;
    bool registered = false;
    host::PowerRecord power;
    IOService *policyMaker = nullptr;
    std::unique_ptr<host::WorkQueue> powerContext;
};

struct HostServiceAccess {
    static IOService::ServiceData &data(const IOService *service) { return *service->fService; }
};

namespace {

std::mutex &stateMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::vector<OSDictionary *> &catalogue()
{
    static auto *personalities = new std::vector<OSDictionary *>;
    return *personalities;
}

std::vector<IOService *> &matched()
{
    static auto *services = new std::vector<IOService *>;
    return *services;
}

// Services registered and not yet terminated or freed, in order of registration.
std::vector<IOService *> &registered()
{
    static auto *services = new std::vector<IOService *>;
    return *services;
}

void forgetRegistration(IOService *service)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    HostServiceAccess::data(service).registered = false;
    auto &services = registered();
    services.erase(std::remove(services.begin(), services.end(), service), services.end());
}

std::set<std::string> &refusedAttach()
{
    static auto *classes = new std::set<std::string>;
    return *classes;
}

std::set<std::string> &decliningProbe()
{
    static auto *classes = new std::set<std::string>;
    return *classes;
}

std::function<void(IOService *)> &stopObserver()
{
    static auto *observer = new std::function<void(IOService *)>;
    return *observer;
}

const char *stringProperty(const OSDictionary *dictionary, const char *key)
{
    OSString *string = OSDynamicCast(OSString, dictionary->getObject(key));
    return string ? string->getCStringNoCopy() : nullptr;
}

bool nameMatches(IOService *nub, const char *wanted)
{
    if (!wanted)
        return true;
    if (std::strcmp(nub->getName(), wanted) == 0)
        return true;
    for (const char *key : {"name", "compatible"}) {
        OSString *name = OSDynamicCast(OSString, nub->getProperty(key));
        if (name && name->isEqualTo(wanted))
            return true;
    }
    return false;
}

// A fresh copy of the personality's top level, so that a driver's properties are its own.
OSDictionary *copyOf(OSDictionary *personality)
{
    OSDictionary *copy = OSDictionary::withCapacity(personality->getCount());
    for (const auto &[key, value] : host::entriesOf(personality))
        if (copy)
            copy->setObject(key, value);
    return copy;
}

// Creates, initialises, attaches, probes and starts one driver on the nub, as matching does.
void instantiate(OSDictionary *personality, IOService *nub)
{
    const char *className = stringProperty(personality, "IOClass");
    OSObject *object = OSMetaClass::allocClassWithName(className);
    IOService *driver = OSDynamicCast(IOService, object);
    if (!driver) {
        if (object)
            object->release();
        return;
    }
    OSDictionary *properties = copyOf(personality);
    bool ok = properties && driver->init(properties);
    if (properties)
        properties->release();
    if (!ok || !driver->attach(nub)) {
        driver->release();
        return;
    }
    SInt32 score = 0;
    if (!driver->probe(nub, &score) || !driver->start(nub)) {
        driver->detach(nub);
        driver->release();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        HostServiceAccess::data(driver).started = true;
        matched().push_back(driver);
    }
    // The provider link keeps the driver alive from here on.
    driver->release();
}

} // namespace

bool IOService::init(OSDictionary *dictionary)
{
    if (!IORegistryEntry::init(dictionary))
        return false;
    fService = new ServiceData;
    return true;
}

void IOService::free()
{
    if (fService) {
        forgetRegistration(this);
        host::forgetInterests(this);
        std::lock_guard<std::mutex> lock(stateMutex());
        auto &services = matched();
        services.erase(std::remove(services.begin(), services.end(), this), services.end());
    }
    delete fService;
    IORegistryEntry::free();
}

IOService *IOService::probe(IOService *, SInt32 *)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return decliningProbe().count(getMetaClass()->getClassName()) ? nullptr : this;
}

bool IOService::start(IOService *provider)
{
    return provider != nullptr;
}

void IOService::stop(IOService *) {}

bool IOService::attach(IOService *provider)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (refusedAttach().count(getMetaClass()->getClassName()))
            return false;
    }
    return attachToParent(provider, gIOServicePlane);
}

void IOService::detach(IOService *provider)
{
    detachFromParent(provider, gIOServicePlane);
}

IOService *IOService::getProvider() const
{
    return OSDynamicCast(IOService, getParentEntry(gIOServicePlane));
}

// Published first, then matched, as the kernel does: a driver that asks for publications while
// it starts on the service hears of the service once, with those registered before it.
void IOService::registerService(IOOptionBits)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (!fService->registered) {
            fService->registered = true;
            registered().push_back(this);
        }
    }
    host::announcePublished(this);

    std::vector<OSDictionary *> candidates;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        candidates = catalogue();
        for (OSDictionary *personality : candidates)
            personality->retain();
    }
    for (OSDictionary *personality : candidates) {
        if (host::matchesDictionary(personality, this))
            instantiate(personality, this);
        personality->release();
    }
}

OSDictionary *IOService::serviceMatching(const char *className, OSDictionary *table)
{
    OSDictionary *matching = table ? table : OSDictionary::withCapacity(1);
    OSString *name = matching ? OSString::withCString(className) : nullptr;
    if (!name) {
        if (matching && !table)
            matching->release();
        return nullptr;
    }
    matching->setObject("IOProviderClass", name);
    name->release();
    return matching;
}

namespace {

IOService *findRegistered(const IORegistryEntry *entry, const OSMetaClass *meta)
{
    for (IORegistryEntry *child : host::childrenOf(entry)) {
        IOService *service = OSDynamicCast(IOService, child);
        if (service && OSMetaClass::checkMetaCast(service, meta))
            return service;
        if (IOService *found = findRegistered(child, meta))
            return found;
    }
    return nullptr;
}

} // namespace

IOService *IOService::waitForMatchingService(OSDictionary *matching, uint64_t timeout)
{
    const OSMetaClass *meta =
        matching ? OSMetaClass::getMetaClassWithName(stringProperty(matching, "IOProviderClass")) : nullptr;
    if (!meta)
        return nullptr;
    IOService *found = findRegistered(IORegistryEntry::getRegistryRoot(), meta);
    if (!found && timeout) {
        // Nothing registers services behind the caller's back here: waiting only lets the
        // time pass (bounded, for the "forever" timeout).
        host::advance(std::min<uint64_t>(timeout, 60ULL * 1000000000) / 1000);
        found = findRegistered(IORegistryEntry::getRegistryRoot(), meta);
    }
    if (found)
        found->retain();
    return found;
}

bool IOService::terminate(IOOptionBits)
{
    host::terminate(this);
    return true;
}

IOReturn IOService::message(UInt32, IOService *, void *)
{
    return kIOReturnUnsupported;
}

IOReturn IOService::messageClients(UInt32 type, void *argument, vm_size_t argSize)
{
    // Each client is held from the moment it is found, so that one detached and released
    // meanwhile lives until its message has returned.
    for (IORegistryEntry *child : host::retainedChildrenOf(this)) {
        if (IOService *client = OSDynamicCast(IOService, child))
            client->message(type, this, argument);
        child->release();
    }
    host::deliverToInterested(this, type, argument, argSize);
    return kIOReturnSuccess;
}

IONotifier *IOService::registerInterest(const OSSymbol *typeOfInterest, IOServiceInterestHandler handler,
                                        void *target, void *ref)
{
    if (typeOfInterest != gIOGeneralInterest || !handler)
        return nullptr;
    return host::addInterest(this, handler, target, ref);
}

IONotifier *IOService::addMatchingNotification(const OSSymbol *type, OSDictionary *matching,
                                               IOServiceMatchingNotificationHandler handler, void *target,
                                               void *ref, SInt32)
{
    if (type != gIOPublishNotification || !matching || !handler)
        return nullptr;
    std::vector<IOService *> already;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        already = registered();
        for (IOService *service : already)
            service->retain();
    }
    IONotifier *notifier = host::addPublishRequest(matching, handler, target, ref, already);
    for (IOService *service : already)
        service->release();
    return notifier;
}

IOWorkLoop *IOService::getWorkLoop() const
{
    IOService *provider = getProvider();
    return provider ? provider->getWorkLoop() : nullptr;
}

void IOService::PMinit()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    fService->power.initialised = true;
    fService->power.calls.push_back("PMinit");
}

void IOService::PMstop()
{
    std::unique_ptr<host::WorkQueue> context;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        fService->power.stopped = true;
        fService->power.calls.push_back("PMstop");
        fService->policyMaker = nullptr;
        context = std::move(fService->powerContext);
    }
    // A power change that is under way finishes first, as power management lets it.
    context.reset();
}

IOReturn IOService::registerPowerDriver(IOService *controllingDriver, IOPMPowerState *powerStates,
                                        unsigned long numberOfStates)
{
    if (!controllingDriver || !powerStates || numberOfStates == 0)
        return kIOReturnBadArgument;
    std::lock_guard<std::mutex> lock(stateMutex());
    fService->power.stateCount = numberOfStates;
    fService->power.states = powerStates;
    fService->power.calls.push_back("registerPowerDriver(" + std::to_string(numberOfStates) + ")");
    fService->policyMaker = controllingDriver;
    if (!fService->powerContext)
        fService->powerContext = std::make_unique<host::WorkQueue>("power");
    return kIOReturnSuccess;
}

void IOService::joinPMtree(IOService *driver)
{
    if (!driver)
        return;
    std::lock_guard<std::mutex> lock(stateMutex());
    HostServiceAccess::data(driver).power.joined = true;
    HostServiceAccess::data(driver).power.calls.push_back("joinPMtree");
}

IOReturn IOService::setPowerState(unsigned long, IOService *)
{
    return kIOPMAckImplied;
}

namespace host {

bool matchesDictionary(OSDictionary *matching, IOService *service)
{
    const char *providerClass = stringProperty(matching, "IOProviderClass");
    const OSMetaClass *meta = OSMetaClass::getMetaClassWithName(providerClass);
    return meta && OSMetaClass::checkMetaCast(service, meta) &&
           nameMatches(service, stringProperty(matching, "IONameMatch"));
}

void addPersonality(OSDictionary *personality)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    personality->retain();
    catalogue().push_back(personality);
}

void removePersonality(OSDictionary *personality)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        auto &all = catalogue();
        auto found = std::find(all.begin(), all.end(), personality);
        if (found == all.end())
            return;
        all.erase(found);
    }
    personality->release();
}

std::vector<IOService *> matchedServices()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return matched();
}

std::vector<IOService *> clientsOf(const IOService *service)
{
    std::vector<IOService *> clients;
    for (IORegistryEntry *child : childrenOf(service))
        if (IOService *client = OSDynamicCast(IOService, child))
            clients.push_back(client);
    return clients;
}

void terminate(IOService *service)
{
    service->retain();
    forgetRegistration(service);
    for (IOService *client : clientsOf(service))
        terminate(client);
    IOService *provider = service->getProvider();
    bool started;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        started = HostServiceAccess::data(service).started;
        HostServiceAccess::data(service).started = false;
    }
    if (started && provider) {
        service->stop(provider);
        std::function<void(IOService *)> observer;
        {
            std::lock_guard<std::mutex> lock(stateMutex());
            observer = stopObserver();
        }
        if (observer)
            observer(service);
    }
    if (provider)
        service->detach(provider);
    service->release();
}

void setStopObserver(std::function<void(IOService *)> observer)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    stopObserver() = std::move(observer);
}

bool isStarted(const IOService *service)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return HostServiceAccess::data(service).started;
}

PowerRecord powerRecord(const IOService *service)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return HostServiceAccess::data(service).power;
}

void requestPowerState(IOService *driver, unsigned long ordinal)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    auto &data = HostServiceAccess::data(driver);
    if (!data.powerContext || !data.policyMaker)
        return;
    IOService *policyMaker = data.policyMaker;
    data.powerContext->post([policyMaker, ordinal] { policyMaker->setPowerState(ordinal, policyMaker); });
}

namespace {
void includeClass(std::set<std::string> &classes, const std::string &className, bool included)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (included)
        classes.insert(className);
    else
        classes.erase(className);
}
} // namespace

void failAttach(const std::string &className, bool fail)
{
    includeClass(refusedAttach(), className, fail);
}

void declineProbe(const std::string &className, bool decline)
{
    includeClass(decliningProbe(), className, decline);
}

} // namespace host
