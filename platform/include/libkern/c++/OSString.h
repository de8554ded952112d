/*
 * Carries text and its length as a counted object; the pointer from getCStringNoCopy brings no
 * reference, so hold one while using it.
 */
#pragma once
#include <libkern/c++/OSObject.h>

class OSString : public OSObject {
    OSDeclareDefaultStructors(OSString)

public:
    static OSString *withCString(const char *text);
    virtual bool initWithCString(const char *text);
    const char *getCStringNoCopy() const;
    unsigned int getLength() const;
    bool isEqualTo(const char *text) const;

protected:
    void free() override;

private:
    char *string_;
    unsigned int length_;
};
