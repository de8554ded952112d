#pragma once
// Mutual exclusion between the driver's threads.
#include <IOKit/IOTypes.h>
#include <mach/boolean.h>

typedef struct _IOLock IOLock;

IOLock *IOLockAlloc(void);
void IOLockFree(IOLock *lock);
void IOLockLock(IOLock *lock);
boolean_t IOLockTryLock(IOLock *lock);
void IOLockUnlock(IOLock *lock);
