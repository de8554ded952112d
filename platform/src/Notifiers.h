#pragma once
// The stand-in's notification requests, internal to it: a service's interested parties, and
// the requests to hear services published. IOService serves its own part of them from here.
#include <IOKit/IOService.h>

#include <vector>

namespace host {

// Whether a matching dictionary (IOProviderClass, IONameMatch) matches the service.
bool matchesDictionary(OSDictionary *matching, IOService *service);

IONotifier *addInterest(IOService *service, IOServiceInterestHandler handler, void *target, void *ref);
// Runs every enabled handler interested in the service, in the order they were registered.
void deliverToInterested(IOService *service, UInt32 type, void *argument, vm_size_t argSize);
// The service goes: requests still made on it hear nothing more, and remove() stays safe.
void forgetInterests(IOService *service);

IONotifier *addPublishRequest(OSDictionary *matching, IOServiceMatchingNotificationHandler handler, void *target,
                              void *ref, const std::vector<IOService *> &registeredAlready);
// Runs the handler of every request whose dictionary matches the newly registered service.
void announcePublished(IOService *service);

} // namespace host
