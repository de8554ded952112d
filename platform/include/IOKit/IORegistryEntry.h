#pragma once
// An entry of the I/O Registry: a property table, a name and location, and links to parent
// and child entries in the service plane.
#include <IOKit/IOTypes.h>
#include <libkern/c++/OSContainers.h>

class IORegistryPlane;
extern const IORegistryPlane *gIOServicePlane;
extern const IORegistryPlane *gIODTPlane;

enum {
    kIORegistryIterateRecursively = 0x00000001,
};

class IORegistryEntry : public OSObject {
    OSDeclareDefaultStructors(IORegistryEntry)
    friend struct HostRegistryAccess;

public:
    virtual bool init(OSDictionary *dictionary = 0);

    // The root of the registry; borrowed.
    static IORegistryEntry *getRegistryRoot();
    // The entry at a path such as "IOService:/A/B@1/C", retained, or null.
    static IORegistryEntry *fromPath(const char *path, const IORegistryPlane *plane = 0,
                                     char *residualPath = 0, int *residualLength = 0,
                                     IORegistryEntry *fromEntry = 0);

    // The registry name: the one set with setName, else the class name.
    virtual const char *getName(const IORegistryPlane *plane = 0) const;
    virtual void setName(const char *name, const IORegistryPlane *plane = 0);
    virtual const char *getLocation(const IORegistryPlane *plane = 0) const;
    virtual void setLocation(const char *location, const IORegistryPlane *plane = 0);

    // Borrowed: the entry keeps its reference, and may drop it when the property is replaced.
    virtual OSObject *getProperty(const char *key) const;
    // Retained: the caller releases it.
    virtual OSObject *copyProperty(const char *aKey) const;
    virtual bool setProperty(const char *key, OSObject *anObject);
    virtual bool setProperty(const char *key, const char *aString);
    virtual bool setProperty(const char *key, bool aBoolean);
    virtual bool setProperty(const char *key, unsigned long long aValue, unsigned int aNumberOfBits);
    virtual void removeProperty(const char *key);

    // A link holds a reference on both ends until it is taken away.
    virtual bool attachToParent(IORegistryEntry *parent, const IORegistryPlane *plane);
    virtual void detachFromParent(IORegistryEntry *parent, const IORegistryPlane *plane);
    // Borrowed; null for an entry without a parent.
    IORegistryEntry *getParentEntry(const IORegistryPlane *plane) const;

    // Whether the entry answers to that name (its registry name, here); `matched`, if given,
    // receives the name retained.
    virtual bool compareName(OSString *name, OSString **matched = 0) const;

protected:
    void free() override;

private:
    struct RegistryData;
    RegistryData *fRegistry;
};

// Walks the entries below one entry of a plane, depth first. Each entry it returns is held
// by the iterator until the iterator is released.
class IORegistryIterator : public OSIterator {
    OSDeclareDefaultStructors(IORegistryIterator)

public:
    // Retained; null when out of memory.
    static IORegistryIterator *iterateOver(IORegistryEntry *start, const IORegistryPlane *plane,
                                           IOOptionBits options = 0);
    // From the registry's root.
    static IORegistryIterator *iterateOver(const IORegistryPlane *plane, IOOptionBits options = 0);

    IORegistryEntry *getNextObject() override;
    void reset() override;
    bool isValid() override;

protected:
    void free() override;

private:
    struct Walk;
    Walk *fWalk;
};
