/*
 * Status codes for driver calls: success is zero, and each failure listed here is negative once
 * cast to the signed type.
 */
#pragma once
#include <mach/kern_return.h>

typedef kern_return_t IOReturn;

#define kIOReturnSuccess 0
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnNotReady ((IOReturn)0xe00002d8)
#define kIOReturnNotFound ((IOReturn)0xe00002f0)
