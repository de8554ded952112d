#pragma once
// What the host can see of work loops and timers.

class IOTimerEventSource;

namespace host {

// True while the timer has a firing pending.
bool timerArmed(const IOTimerEventSource *timer);
// Virtual time (microseconds) at which the pending firing is due; 0 when none is pending.
unsigned long long timerDeadline(const IOTimerEventSource *timer);

} // namespace host
