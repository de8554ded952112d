/*
 * Carries a run of bytes and its length as a counted object; getBytesNoCopy lends the internal
 * pointer, so keep a reference while reading through it.
 */
#pragma once
#include <libkern/c++/OSObject.h>

class OSData : public OSObject {
    OSDeclareDefaultStructors(OSData)

public:
    static OSData *withBytes(const void *bytes, unsigned int length);
    virtual bool initWithBytes(const void *bytes, unsigned int length);
    const void *getBytesNoCopy() const { return bytes_; }
    unsigned int getLength() const { return length_; }

protected:
    void free() override;

private:
    void *bytes_;
    unsigned int length_;
};
