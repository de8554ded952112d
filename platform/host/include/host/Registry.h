#pragma once
// Building and inspecting the registry from the host side.
#include <string>
#include <vector>

class IORegistryEntry;
class IORegistryPlane;
extern const IORegistryPlane *gIOServicePlane;

namespace host {

// Replaces the registry with an empty root, detaching and dropping every entry of the old one.
void resetRegistry();
// The root of the device-tree plane ("IODeviceTree:/..."); borrowed.
IORegistryEntry *deviceTreeRoot();
// A plain entry named `name` (and at `location`, if not empty) under `parent`; borrowed, the
// link keeps it alive.
IORegistryEntry *addRegistryEntry(IORegistryEntry *parent, const std::string &name,
                                  const std::string &location = "");
// Takes every entry below `entry` off the registry (service and ACPI planes), deepest first;
// `entry` itself stays.
void detachSubtree(IORegistryEntry *entry);
// The entry's children in a plane (the service plane unless told); borrowed.
std::vector<IORegistryEntry *> childrenOf(const IORegistryEntry *entry, const IORegistryPlane *plane = gIOServicePlane);
// The same, each retained before the tree can change again, as the kernel's iterators hold
// what they hand out; the caller releases every one.
std::vector<IORegistryEntry *> retainedChildrenOf(const IORegistryEntry *entry);
// Each path that IORegistryEntry::fromPath was asked for, in order, whole.
const std::vector<std::string> &pathLookups();
void clearPathLookups();
// Whether pathLookups() keeps the paths (it does until told otherwise).
void keepPathLookups(bool keep);

} // namespace host
