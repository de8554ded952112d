#pragma once
// The host's view of kernel objects. The live-object count: every test that loads the driver
// ends by checking that nothing it created is still alive.
#include <map>
#include <string>
#include <utility>
#include <vector>

class OSDictionary;
class OSObject;

namespace host {

// Objects constructed and not yet freed.
long liveObjectCount();
// The same, by class name, for failure messages.
std::map<std::string, long> liveObjectsByClass();
std::string describeLiveObjects();

// Makes creations of objects of that class fail, as when the kernel runs out of memory:
// after `after` more successful ones, the next `count` fail. Cleared by clearAllocationFaults.
void failAllocations(const std::string &className, int count = 1, int after = 0);
void clearAllocationFaults();
// Asked by every allocation of a kernel object; false means "fail this one".
bool allocationAllowed(const char *className);

// A dictionary's entries in the order they were set, for walking it as the kernel's
// collection iterator would; keys and values stay the dictionary's.
std::vector<std::pair<const char *, OSObject *>> entriesOf(const OSDictionary *dictionary);

} // namespace host
