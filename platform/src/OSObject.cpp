#include <libkern/c++/OSObject.h>

#include <host/Objects.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>

namespace {

struct LiveSet {
    std::mutex mutex;
    std::set<const OSObject *> objects;
};

LiveSet &live()
{
    static LiveSet *set = new LiveSet;  // never destroyed: objects may outlive static teardown
    return *set;
}

std::unordered_map<std::string, const OSMetaClass *> &classesByName()
{
    static auto *classes = new std::unordered_map<std::string, const OSMetaClass *>;
    return *classes;
}

} // namespace

// OSObject has no superclass and cannot be allocated by name.
const OSMetaClass OSObject::gMetaClass("OSObject", nullptr, sizeof(OSObject), nullptr);

OSMetaClass::OSMetaClass(const char *className, const OSMetaClass *superClass, unsigned int classSize,
                         AllocFunction alloc)
    : className_(className), superClass_(superClass), classSize_(classSize), alloc_(alloc)
{
    classesByName()[className] = this;
}

OSMetaClass::~OSMetaClass()
{
    classesByName().erase(className_);
}

OSObject *OSMetaClass::alloc() const
{
    return alloc_ ? alloc_() : nullptr;
}

const OSMetaClass *OSMetaClass::getMetaClassWithName(const char *name)
{
    auto found = classesByName().find(name ? name : "");
    return found == classesByName().end() ? nullptr : found->second;
}

OSObject *OSMetaClass::allocClassWithName(const char *name)
{
    const OSMetaClass *meta = getMetaClassWithName(name);
    return meta ? meta->alloc() : nullptr;
}

OSObject *OSMetaClass::checkMetaCast(const OSObject *object, const OSMetaClass *to)
{
    for (const OSMetaClass *meta = object ? object->getMetaClass() : nullptr; meta; meta = meta->superClass_)
        if (meta == to)
            return const_cast<OSObject *>(object);
    return nullptr;
}

void *OSObject::operator new(size_t size)
{
    // Kernel objects start zero-filled.
    return std::calloc(1, size);
}

void *OSObject::operator new(size_t size, const OSMetaClass &meta)
{
    return host::allocationAllowed(meta.getClassName()) ? OSObject::operator new(size) : nullptr;
}

void OSObject::operator delete(void *memory, size_t)
{
    std::free(memory);
}

OSObject::OSObject() : retainCount_(1)
{
    std::lock_guard<std::mutex> lock(live().mutex);
    live().objects.insert(this);
}

OSObject::~OSObject()
{
    std::lock_guard<std::mutex> lock(live().mutex);
    live().objects.erase(this);
}

const OSMetaClass *OSObject::getMetaClass() const
{
    return &gMetaClass;
}

bool OSObject::init()
{
    return true;
}

void OSObject::retain() const
{
    __atomic_fetch_add(&retainCount_, 1, __ATOMIC_SEQ_CST);
}

void OSObject::release() const
{
    if (__atomic_sub_fetch(&retainCount_, 1, __ATOMIC_ACQ_REL) == 0)
        const_cast<OSObject *>(this)->free();
}

int OSObject::getRetainCount() const
{
    return __atomic_load_n(&retainCount_, __ATOMIC_SEQ_CST);
}

void OSObject::free()
{
    delete this;
}

namespace host {

long liveObjectCount()
{
    std::lock_guard<std::mutex> lock(live().mutex);
    return static_cast<long>(live().objects.size());
}

std::map<std::string, long> liveObjectsByClass()
{
    std::lock_guard<std::mutex> lock(live().mutex);
    std::map<std::string, long> byClass;
    for (const OSObject *object : live().objects)
        ++byClass[object->getMetaClass()->getClassName()];
    return byClass;
}

namespace {
struct AllocationFault {
    int after;
    int count;
};
std::mutex faultMutex;
// Reached from static initialisers of other files (the kernel's symbols), hence made on first use.
std::map<std::string, AllocationFault> &faults()
{
    static auto *byClass = new std::map<std::string, AllocationFault>;
    return *byClass;
}
} // namespace

void failAllocations(const std::string &className, int count, int after)
{
    std::lock_guard<std::mutex> lock(faultMutex);
    faults()[className] = {after, count};
}

void clearAllocationFaults()
{
    std::lock_guard<std::mutex> lock(faultMutex);
    faults().clear();
}

bool allocationAllowed(const char *className)
{
    std::lock_guard<std::mutex> lock(faultMutex);
    auto found = faults().find(className);
    if (found == faults().end())
        return true;
    AllocationFault &fault = found->second;
    if (fault.after > 0) {
        --fault.after;
        return true;
    }
    if (--fault.count <= 0)
        faults().erase(found);
    return false;
}

std::string describeLiveObjects()
{
    std::ostringstream text;
    for (const auto &[name, count] : liveObjectsByClass())
        text << name << " x" << count << "\n";
    return text.str();
}

} // namespace host
