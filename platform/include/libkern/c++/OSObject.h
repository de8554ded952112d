#pragma once
// The root of the kernel's object model: counted references and two-phase construction.
// Objects are allocated zero-filled, then initialised with init(); the last release frees them.
#include <libkern/c++/OSMetaClass.h>
#include <stddef.h>

class OSObject {
public:
    static const OSMetaClass gMetaClass;
    virtual const OSMetaClass *getMetaClass() const;

    // Zero-filled memory, or null when out of memory. The kernel has no exceptions, yet its
    // operator new is declared as throwing: only -fcheck-new keeps a new-expression from
    // constructing in null memory. Each class's own operator new comes through here, so that
    // a host test can make one class's allocations fail.
    static void *operator new(size_t size);
    static void *operator new(size_t size, const OSMetaClass &meta);
    static void operator delete(void *memory, size_t size);

    virtual bool init();
    virtual void retain() const;
    virtual void release() const;
    int getRetainCount() const;

protected:
    OSObject();
    virtual ~OSObject();
    // Called once the last reference is gone; overrides call their superclass's free last.
    virtual void free();

private:
    mutable volatile SInt32 retainCount_;
};
