#pragma once
#include <libkern/c++/OSObject.h>

class OSString;

// Objects by name; it holds a reference on each value.
class OSDictionary : public OSObject {
    OSDeclareDefaultStructors(OSDictionary)
    friend struct HostDictionaryAccess;

public:
    static OSDictionary *withCapacity(unsigned int capacity);
    virtual bool initWithCapacity(unsigned int capacity);
    unsigned int getCount() const { return count_; }
    // Borrowed: the dictionary keeps its reference.
    OSObject *getObject(const char *key) const;
    bool setObject(const char *key, const OSObject *object);
    void removeObject(const char *key);

protected:
    void free() override;

private:
    struct Entry;
    Entry *entries_;
    unsigned int count_;
    unsigned int capacity_;
    int indexOf(const char *key) const;
};
