#include <IOKit/IORegistryEntry.h>
#include <IOKit/acpi/IOACPITypes.h>

#include <host/Registry.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class IORegistryPlane {
public:
    const char *name;
};

static const IORegistryPlane servicePlane{"IOService"};
static const IORegistryPlane deviceTreePlane{"IODeviceTree"};
static const IORegistryPlane acpiPlane{"IOACPIPlane"};
const IORegistryPlane *gIOServicePlane = &servicePlane;
const IORegistryPlane *gIODTPlane = &deviceTreePlane;
const IORegistryPlane *gIOACPIPlane = &acpiPlane;

OSDefineMetaClassAndStructors(IORegistryEntry, OSObject)
OSDefineMetaClassAndStructors(IORegistryIterator, OSIterator)

namespace {

struct Links {
    IORegistryEntry *parent = nullptr;
    std::vector<IORegistryEntry *> children;
};

} // namespace

// An entry has links of its own in the ACPI plane. The device tree has a root of its own but
// shares the service plane's links, which is all its entries need.
struct IORegistryEntry::RegistryData {
    OSDictionary *properties = nullptr;
    std::string name;
    std::string location;
    Links service;
    Links acpi;

    Links &in(const IORegistryPlane *plane) { return plane == &acpiPlane ? acpi : service; }
};

struct IORegistryIterator::Walk {
    std::vector<IORegistryEntry *> entries;  // each retained
    size_t next = 0;
};

struct HostRegistryAccess {
    static IORegistryEntry::RegistryData &data(const IORegistryEntry *entry) { return *entry->fRegistry; }
};

namespace {

// Guards the links of the tree, which contexts may change and walk at the same time.
std::recursive_mutex &treeMutex()
{
    static auto *mutex = new std::recursive_mutex;
    return *mutex;
}

IORegistryEntry *&root()
{
    static IORegistryEntry *entry = nullptr;
    return entry;
}

// The device tree is a plane of its own, with its own root.
IORegistryEntry *&deviceTreeRootEntry()
{
    static IORegistryEntry *entry = nullptr;
    return entry;
}

std::vector<std::string> &lookups()
{
    static auto *paths = new std::vector<std::string>;
    return *paths;
}

bool keepingLookups = true;  // under the tree's lock

IORegistryEntry *makeRoot()
{
    auto *entry = new IORegistryEntry;
    entry->init();
    entry->setName("Root");
    return entry;
}

// "NAME" or "NAME@LOCATION"; a component without a location matches any location.
bool matchesComponent(const IORegistryEntry *entry, const std::string &component)
{
    size_t at = component.find('@');
    std::string name = component.substr(0, at);
    if (name != entry->getName())
        return false;
    return at == std::string::npos || component.substr(at + 1) == entry->getLocation();
}

} // namespace

bool IORegistryEntry::init(OSDictionary *dictionary)
{
    if (!OSObject::init())
        return false;
    fRegistry = new RegistryData;
    if (dictionary) {
        dictionary->retain();
        fRegistry->properties = dictionary;
    } else {
        fRegistry->properties = OSDictionary::withCapacity(4);
    }
    return fRegistry->properties != nullptr;
}

void IORegistryEntry::free()
{
    if (fRegistry) {
        if (fRegistry->properties)
            fRegistry->properties->release();
        delete fRegistry;
    }
    OSObject::free();
}

IORegistryEntry *IORegistryEntry::getRegistryRoot()
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    if (!root())
        root() = makeRoot();
    return root();
}

IORegistryEntry *IORegistryEntry::fromPath(const char *path, const IORegistryPlane *, char *, int *,
                                           IORegistryEntry *)
{
    if (!path)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    if (keepingLookups)
        lookups().push_back(path);
    std::string text(path);
    IORegistryEntry *entry = nullptr;
    size_t start = 0;
    for (const IORegistryPlane *plane : {&servicePlane, &deviceTreePlane}) {
        const std::string prefix = std::string(plane->name) + ":/";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            entry = plane == &servicePlane ? getRegistryRoot() : host::deviceTreeRoot();
            start = prefix.size();
        }
    }
    while (entry && start < text.size()) {
        size_t end = text.find('/', start);
        std::string component = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (component.empty())
            continue;
        IORegistryEntry *next = nullptr;
        for (IORegistryEntry *child : entry->fRegistry->service.children)
            if (matchesComponent(child, component)) {
                next = child;
                break;
            }
        entry = next;
    }
    if (entry)
        entry->retain();
    return entry;
}

const char *IORegistryEntry::getName(const IORegistryPlane *) const
{
    return fRegistry && !fRegistry->name.empty() ? fRegistry->name.c_str() : getMetaClass()->getClassName();
}

void IORegistryEntry::setName(const char *name, const IORegistryPlane *)
{
    fRegistry->name = name ? name : "";
}

const char *IORegistryEntry::getLocation(const IORegistryPlane *) const
{
    return fRegistry->location.empty() ? nullptr : fRegistry->location.c_str();
}

void IORegistryEntry::setLocation(const char *location, const IORegistryPlane *)
{
    fRegistry->location = location ? location : "";
}

OSObject *IORegistryEntry::getProperty(const char *key) const
{
    return fRegistry && fRegistry->properties ? fRegistry->properties->getObject(key) : nullptr;
}

OSObject *IORegistryEntry::copyProperty(const char *aKey) const
{
    OSObject *property = fRegistry && fRegistry->properties ? fRegistry->properties->getObject(aKey) : nullptr;
    if (property)
        property->retain();
    return property;
}

bool IORegistryEntry::setProperty(const char *key, OSObject *anObject)
{
    return fRegistry->properties->setObject(key, anObject);
}

bool IORegistryEntry::setProperty(const char *key, const char *aString)
{
    OSString *string = OSString::withCString(aString);
    if (!string)
        return false;
    bool ok = setProperty(key, string);
    string->release();
    return ok;
}

bool IORegistryEntry::setProperty(const char *key, bool aBoolean)
{
    return setProperty(key, aBoolean ? kOSBooleanTrue : kOSBooleanFalse);
}

bool IORegistryEntry::setProperty(const char *key, unsigned long long aValue, unsigned int aNumberOfBits)
{
    OSNumber *number = OSNumber::withNumber(aValue, aNumberOfBits);
    if (!number)
        return false;
    bool ok = setProperty(key, number);
    number->release();
    return ok;
}

void IORegistryEntry::removeProperty(const char *key)
{
    fRegistry->properties->removeObject(key);
}

bool IORegistryEntry::attachToParent(IORegistryEntry *parent, const IORegistryPlane *plane)
{
    if (!parent || parent == this)
        return false;
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    Links &links = fRegistry->in(plane);
    if (links.parent)
        return links.parent == parent;
    parent->retain();
    retain();
    links.parent = parent;
    parent->fRegistry->in(plane).children.push_back(this);
    return true;
}

void IORegistryEntry::detachFromParent(IORegistryEntry *parent, const IORegistryPlane *plane)
{
    {
        std::lock_guard<std::recursive_mutex> lock(treeMutex());
        Links &links = fRegistry->in(plane);
        if (!parent || links.parent != parent)
            return;
        auto &siblings = parent->fRegistry->in(plane).children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        links.parent = nullptr;
    }
    parent->release();
    release();
}

IORegistryEntry *IORegistryEntry::getParentEntry(const IORegistryPlane *plane) const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return fRegistry->in(plane).parent;
}

bool IORegistryEntry::compareName(OSString *name, OSString **matched) const
{
    if (!name || !name->isEqualTo(getName()))
        return false;
    if (matched) {
        name->retain();
        *matched = name;
    }
    return true;
}

// ---- IORegistryIterator: the entries are taken when the walk is made, so that a change of
// the registry meanwhile never leaves it on an entry that went.

namespace {

void collect(IORegistryEntry *entry, const IORegistryPlane *plane, bool recursively,
             std::vector<IORegistryEntry *> &entries)
{
    for (IORegistryEntry *child : HostRegistryAccess::data(entry).in(plane).children) {
        child->retain();
        entries.push_back(child);
        if (recursively)
            collect(child, plane, true, entries);
    }
}

} // namespace

IORegistryIterator *IORegistryIterator::iterateOver(IORegistryEntry *start, const IORegistryPlane *plane,
                                                    IOOptionBits options)
{
    if (!start || !plane)
        return nullptr;
    auto *iterator = new IORegistryIterator;
    if (!iterator)
        return nullptr;
    if (!iterator->init()) {
        iterator->release();
        return nullptr;
    }
    iterator->fWalk = new Walk;
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    collect(start, plane, options & kIORegistryIterateRecursively, iterator->fWalk->entries);
    return iterator;
}

IORegistryIterator *IORegistryIterator::iterateOver(const IORegistryPlane *plane, IOOptionBits options)
{
    return iterateOver(IORegistryEntry::getRegistryRoot(), plane, options);
}

IORegistryEntry *IORegistryIterator::getNextObject()
{
    return fWalk->next < fWalk->entries.size() ? fWalk->entries[fWalk->next++] : nullptr;
}

void IORegistryIterator::reset()
{
    fWalk->next = 0;
}

bool IORegistryIterator::isValid()
{
    return true;
}

void IORegistryIterator::free()
{
    if (fWalk) {
        for (IORegistryEntry *entry : fWalk->entries)
            entry->release();
        delete fWalk;
    }
    OSIterator::free();
}

namespace host {

void resetRegistry()
{
    auto replace = [](IORegistryEntry *&top) {
        IORegistryEntry *old;
        {
            std::lock_guard<std::recursive_mutex> lock(treeMutex());
            old = top;
            top = makeRoot();
        }
        if (old) {
            host::detachSubtree(old);
            old->release();
        }
    };
    replace(root());
    replace(deviceTreeRootEntry());
}

void detachSubtree(IORegistryEntry *entry)
{
    for (const IORegistryPlane *plane : {gIOServicePlane, gIOACPIPlane})
        for (IORegistryEntry *child : childrenOf(entry, plane)) {
            detachSubtree(child);
            child->detachFromParent(entry, plane);
        }
}

IORegistryEntry *deviceTreeRoot()
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    if (!deviceTreeRootEntry())
        deviceTreeRootEntry() = makeRoot();
    return deviceTreeRootEntry();
}

IORegistryEntry *addRegistryEntry(IORegistryEntry *parent, const std::string &name, const std::string &location)
{
    auto *entry = new IORegistryEntry;
    entry->init();
    entry->setName(name.c_str());
    if (!location.empty())
        entry->setLocation(location.c_str());
    entry->attachToParent(parent, gIOServicePlane);
    entry->release();
    return entry;
}

std::vector<IORegistryEntry *> childrenOf(const IORegistryEntry *entry, const IORegistryPlane *plane)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return HostRegistryAccess::data(entry).in(plane).children;
}

std::vector<IORegistryEntry *> retainedChildrenOf(const IORegistryEntry *entry)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    std::vector<IORegistryEntry *> children = HostRegistryAccess::data(entry).service.children;
    for (IORegistryEntry *child : children)
        child->retain();
    return children;
}

const std::vector<std::string> &pathLookups()
{
    return lookups();
}

void clearPathLookups()
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    lookups().clear();
}

void keepPathLookups(bool keep)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    keepingLookups = keep;
}

} // namespace host
