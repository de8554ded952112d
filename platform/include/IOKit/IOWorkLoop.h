#pragma once
// A thread that runs the actions of its event sources one at a time, under its gate.
#include <IOKit/IOEventSource.h>
#include <IOKit/IOLocks.h>

class IOWorkLoop : public OSObject {
    OSDeclareDefaultStructors(IOWorkLoop)
    friend struct HostWorkLoopAccess;

public:
    static IOWorkLoop *workLoop();
    bool init() override;

    // The loop takes a reference on an added source and drops it on removal. Once
    // removeEventSource has returned, the source's action does not run again.
    virtual IOReturn addEventSource(IOEventSource *newEvent);
    virtual IOReturn removeEventSource(IOEventSource *toRemove);

    // The gate: held while an action runs.
    virtual void closeGate();
    virtual void openGate();

protected:
    void free() override;

private:
    struct LoopData;
    LoopData *fLoop;
};
