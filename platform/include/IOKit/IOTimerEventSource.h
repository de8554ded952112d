#pragma once
// A one-shot timer whose action runs on the work loop it was added to.
#include <IOKit/IOEventSource.h>

class IOTimerEventSource : public IOEventSource {
    OSDeclareDefaultStructors(IOTimerEventSource)
    friend struct HostTimerAccess;

public:
    typedef void (*Action)(OSObject *owner, IOTimerEventSource *sender);

    static IOTimerEventSource *timerEventSource(OSObject *owner, Action action = 0);
    virtual bool init(OSObject *owner, Action action = 0);

    // Arms the timer to fire once after the delay, replacing a firing that is pending.
    virtual IOReturn setTimeoutMS(UInt32 ms);
    virtual IOReturn setTimeoutUS(UInt32 us);
    // Takes back a pending firing; an action that already runs is not stopped.
    virtual void cancelTimeout();

protected:
    void setWorkLoop(IOWorkLoop *loop) override;
    void free() override;

private:
    struct TimerData;
    TimerData *fTimer;
};
