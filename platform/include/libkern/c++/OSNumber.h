#pragma once
#include <libkern/c++/OSObject.h>

class OSNumber : public OSObject {
    OSDeclareDefaultStructors(OSNumber)

public:
    static OSNumber *withNumber(unsigned long long value, unsigned int numberOfBits);
    virtual bool init(unsigned long long value, unsigned int numberOfBits);
    unsigned int numberOfBits() const { return size_; }
    UInt8 unsigned8BitValue() const { return static_cast<UInt8>(unsigned64BitValue()); }
    UInt32 unsigned32BitValue() const { return static_cast<UInt32>(unsigned64BitValue()); }
    // A number that its owner changes in place (a display's brightness) may be read on
    // another thread meanwhile.
    UInt64 unsigned64BitValue() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }
    void setValue(unsigned long long value);

private:
    UInt64 value_;
    unsigned int size_;
};
