#pragma once
#include <libkern/c++/OSObject.h>

// An ordered collection; it holds a reference on each member.
class OSArray : public OSObject {
    OSDeclareDefaultStructors(OSArray)

public:
    static OSArray *withCapacity(unsigned int capacity);
    virtual bool initWithCapacity(unsigned int capacity);
    unsigned int getCount() const { return count_; }
    // Borrowed: the array keeps its reference.
    OSObject *getObject(unsigned int index) const;
    bool setObject(const OSObject *object);

protected:
    void free() override;

private:
    const OSObject **members_;
    unsigned int count_;
    unsigned int capacity_;
};
