#pragma once
// The handle of a notification request: through it the request is removed.
#include <libkern/c++/OSObject.h>

class IONotifier : public OSObject {
    OSDeclareAbstractStructors(IONotifier)

public:
    // Ends the request and drops the reference its creator was given. Returns once no other
    // thread is inside its handler, so that what the handler uses may go afterwards.
    virtual void remove() = 0;
    // Stops deliveries for now (waiting as remove does); true when they were on.
    virtual bool disable() = 0;
    virtual void enable(bool was) = 0;
};
