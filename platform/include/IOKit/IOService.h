#pragma once
// A driver or nub: matching, the provider/client links, messages and power management.
#include <IOKit/IONotifier.h>
#include <IOKit/IORegistryEntry.h>
#include <IOKit/pwr_mgt/IOPMpowerState.h>

class IOService;
class IOWorkLoop;

// The kinds of request the stand-in serves: a service's general interest (its messages to
// clients), and the publication of services that a matching dictionary matches.
extern const OSSymbol *gIOGeneralInterest;
extern const OSSymbol *gIOPublishNotification;

// Called for each message of a service that the handler's owner is interested in; argSize is
// the size of the struct the argument points to, or 0 when the argument is a plain value.
typedef IOReturn (*IOServiceInterestHandler)(void *target, void *refCon, UInt32 messageType, IOService *provider,
                                             void *messageArgument, vm_size_t argSize);
// Called for each service published that the request matches; the service is held meanwhile.
typedef bool (*IOServiceMatchingNotificationHandler)(void *target, void *refCon, IOService *newService,
                                                     IONotifier *notifier);

class IOService : public IORegistryEntry {
    OSDeclareDefaultStructors(IOService)
    friend struct HostServiceAccess;

public:
    bool init(OSDictionary *dictionary = 0) override;
    virtual IOService *probe(IOService *provider, SInt32 *score);
    virtual bool start(IOService *provider);
    virtual void stop(IOService *provider);

    virtual bool attach(IOService *provider);
    virtual void detach(IOService *provider);
    // Borrowed; null before attach.
    virtual IOService *getProvider() const;
    // Publishes the service: drivers whose personality matches it are created and started.
    virtual void registerService(IOOptionBits options = 0);
    // Takes the service off the registry: its clients first, then its own stop and detach.
    virtual bool terminate(IOOptionBits options = 0);

    // A matching dictionary for services of that class (table, if given, is filled and returned).
    static OSDictionary *serviceMatching(const char *className, OSDictionary *table = 0);
    // The first registered service the dictionary matches, retained; waits at most `timeout`
    // nanoseconds for one to appear, then answers null.
    static IOService *waitForMatchingService(OSDictionary *matching, uint64_t timeout = ~0ULL);

    // The handler hears every message the service sends its clients, after them. Null when the
    // request cannot be made; else the caller ends it with remove().
    virtual IONotifier *registerInterest(const OSSymbol *typeOfInterest, IOServiceInterestHandler handler,
                                         void *target, void *ref = 0);
    // The handler hears every registered service that `matching` matches: those registered
    // already, at once on the caller's thread, then each one as it is registered. The caller
    // keeps its reference on `matching` and ends the request with remove().
    static IONotifier *addMatchingNotification(const OSSymbol *type, OSDictionary *matching,
                                               IOServiceMatchingNotificationHandler handler, void *target,
                                               void *ref = 0, SInt32 priority = 0);

    virtual IOReturn message(UInt32 type, IOService *provider, void *argument = 0);
    // Delivers the message synchronously, before returning: to every client, then to every
    // handler interested in the service.
    virtual IOReturn messageClients(UInt32 type, void *argument = 0, vm_size_t argSize = 0);

    // The work loop of the provider chain; borrowed.
    virtual IOWorkLoop *getWorkLoop() const;

    virtual void PMinit();
    virtual void PMstop();
    virtual IOReturn registerPowerDriver(IOService *controllingDriver, IOPMPowerState *powerStates,
                                         unsigned long numberOfStates);
    virtual void joinPMtree(IOService *driver);
    virtual IOReturn setPowerState(unsigned long powerStateOrdinal, IOService *whatDevice);

protected:
    void free() override;

private:
    struct ServiceData;
    ServiceData *fService;
};
