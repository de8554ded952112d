#pragma once
// The root of the kernel's object model: counted references and two-phase construction.
// Objects are allocated zero-filled, then initialised with init(); the last release frees them.
#include <libkern/c++/OSMetaClass.h>
#include <stddef.h>

class OSObject {
public:
    static const OSMetaClass gMetaClass;
    virtual const OSMetaClass *getMetaClass() const;

    // Zero-filled memory, or null when out of memory (no exceptions in the kernel).
    static void *operator new(size_t size) noexcept;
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
