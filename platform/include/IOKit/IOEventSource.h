#pragma once
// Work that runs on a work loop, under the loop's gate, on behalf of an owner.
#include <libkern/c++/OSObject.h>
#include <IOKit/IOTypes.h>

class IOWorkLoop;

class IOEventSource : public OSObject {
    OSDeclareDefaultStructors(IOEventSource)
    friend class IOWorkLoop;

public:
    typedef void (*Action)(OSObject *owner, ...);

    virtual bool init(OSObject *owner, Action action = 0);
    IOWorkLoop *getWorkLoop() const { return workLoop; }

protected:
    // Called by the work loop as the source is added and removed.
    virtual void setWorkLoop(IOWorkLoop *loop);

    OSObject *owner;
    Action action;
    IOWorkLoop *workLoop;

private:
};
