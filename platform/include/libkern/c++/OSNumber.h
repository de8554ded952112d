#pragma once
#include <libkern/c++/OSObject.h>

class OSNumber : public OSObject {
    OSDeclareDefaultStructors(OSNumber)

public:
    static OSNumber *withNumber(unsigned long long value, unsigned int numberOfBits);
    virtual bool init(unsigned long long value, unsigned int numberOfBits);
    unsigned int numberOfBits() const { return size_; }
    UInt8 unsigned8BitValue() const { return static_cast<UInt8>(value_); }
    UInt16 unsigned16BitValue() const { return static_cast<UInt16>(value_); }
    UInt32 unsigned32BitValue() const { return static_cast<UInt32>(value_); }
    UInt64 unsigned64BitValue() const { return value_; }

private:
    UInt64 value_;
    unsigned int size_;
};
