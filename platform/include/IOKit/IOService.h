#pragma once
// A driver or nub: matching, the provider/client links, messages and power management.
#include <IOKit/IORegistryEntry.h>
#include <IOKit/pwr_mgt/IOPMpowerState.h>

class IOWorkLoop;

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

    virtual IOReturn message(UInt32 type, IOService *provider, void *argument = 0);
    // Delivers the message to every client, synchronously, before returning.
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
