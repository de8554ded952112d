#include <IOKit/IORegistryEntry.h>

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
const IORegistryPlane *gIOServicePlane = &servicePlane;
const IORegistryPlane *gIODTPlane = &deviceTreePlane;

OSDefineMetaClassAndStructors(IORegistryEntry, OSObject)

struct IORegistryEntry::RegistryData {
    OSDictionary *properties = nullptr;
    std::string name;
    std::string location;
    IORegistryEntry *parent = nullptr;
    std::vector<IORegistryEntry *> children;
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
        for (IORegistryEntry *child : entry->fRegistry->children)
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

bool IORegistryEntry::attachToParent(IORegistryEntry *parent, const IORegistryPlane *)
{
    if (!parent || parent == this)
        return false;
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    if (fRegistry->parent)
        return fRegistry->parent == parent;
    parent->retain();
    retain();
    fRegistry->parent = parent;
    parent->fRegistry->children.push_back(this);
    return true;
}

void IORegistryEntry::detachFromParent(IORegistryEntry *parent, const IORegistryPlane *)
{
    {
        std::lock_guard<std::recursive_mutex> lock(treeMutex());
        if (!parent || fRegistry->parent != parent)
            return;
        auto &siblings = parent->fRegistry->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        fRegistry->parent = nullptr;
    }
    parent->release();
    release();
}

IORegistryEntry *IORegistryEntry::getParentEntry(const IORegistryPlane *) const
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return fRegistry->parent;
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
    for (IORegistryEntry *child : childrenOf(entry)) {
        detachSubtree(child);
        child->detachFromParent(entry, gIOServicePlane);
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

std::vector<IORegistryEntry *> childrenOf(const IORegistryEntry *entry)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    return HostRegistryAccess::data(entry).children;
}

std::vector<IORegistryEntry *> retainedChildrenOf(const IORegistryEntry *entry)
{
    std::lock_guard<std::recursive_mutex> lock(treeMutex());
    std::vector<IORegistryEntry *> children = HostRegistryAccess::data(entry).children;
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
