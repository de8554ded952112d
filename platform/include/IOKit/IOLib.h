#pragma once
#include <IOKit/IOLocks.h>
#include <IOKit/IOTypes.h>
#include <libkern/libkern.h>

// Writes to the kernel log; lines end with a line feed that the caller supplies.
void IOLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Spins for the given time on the caller's thread.
void IODelay(unsigned microseconds);
// Blocks the calling thread for the given time.
void IOSleep(unsigned milliseconds);
