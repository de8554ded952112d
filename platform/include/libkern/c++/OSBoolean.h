/*
 * Wraps a truth value as an object that can sit in a property table; retain and release are empty,
 * so reference counting never affects it.
 */
#pragma once
#include <libkern/c++/OSObject.h>

class OSBoolean : public OSObject {
    OSDeclareDefaultStructors(OSBoolean)

public:
    // The two shared instances; never freed.
    static OSBoolean *withBoolean(bool value);
    bool getValue() const { return value_; }
    void release() const override {}
    void retain() const override {}

private:
    bool value_;
};

extern OSBoolean *const &kOSBooleanTrue;
extern OSBoolean *const &kOSBooleanFalse;
