#pragma once
// The kernel's side of services: the catalogue of personalities that registerService matches
// against, termination, power management, and faults that tests can inject.
#include <functional>
#include <string>
#include <vector>

class IOService;
struct IOPMPowerState;
class OSDictionary;

namespace host {

// Personalities that registerService matches nubs against (IOProviderClass, IONameMatch,
// IOClass). The catalogue holds a reference on each.
void addPersonality(OSDictionary *personality);
void removePersonality(OSDictionary *personality);
// Every service created by matching, in order of creation, while it lives; borrowed.
std::vector<IOService *> matchedServices();

// Takes a service off the registry as the kernel's termination does: its clients first, then
// stop (if it was started), then detach from its provider.
void terminate(IOService *service);
// Called on the terminating thread as soon as a service's stop has returned, so that a test
// can tell what came after it; an empty one for none.
void setStopObserver(std::function<void(IOService *)> observer);
bool isStarted(const IOService *service);
// The clients of a service in the service plane; borrowed.
std::vector<IOService *> clientsOf(const IOService *service);

// Power management of one service, as it was asked for.
struct PowerRecord {
    bool initialised = false;     // PMinit called
    bool stopped = false;         // PMstop called
    unsigned long stateCount = 0; // from registerPowerDriver
    const IOPMPowerState *states = nullptr;
    bool joined = false;          // joinPMtree called on its provider
    std::vector<std::string> calls;
};
PowerRecord powerRecord(const IOService *service);
// Power management moves a registered driver to a power state, on its own context; the
// driver's setPowerState runs there. Ignored for a service without a power driver.
void requestPowerState(IOService *driver, unsigned long ordinal);

// Makes attach of any service of that class fail, as when the kernel refuses the link.
void failAttach(const std::string &className, bool fail = true);
// Makes the base probe of any service of that class decline the device (answer null).
void declineProbe(const std::string &className, bool decline = true);

} // namespace host
