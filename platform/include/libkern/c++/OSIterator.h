#pragma once
// Walks a collection one object at a time.
#include <libkern/c++/OSObject.h>

class OSIterator : public OSObject {
    OSDeclareAbstractStructors(OSIterator)

public:
    virtual void reset() = 0;
    // False once the collection changed under the walk.
    virtual bool isValid() = 0;
    // The next object, borrowed from the iterator; null at the end.
    virtual OSObject *getNextObject() = 0;
};
