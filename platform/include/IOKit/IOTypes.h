#pragma once
#include <libkern/OSTypes.h>
#include <IOKit/IOReturn.h>
#include <mach/vm_types.h>

typedef UInt32 IOOptionBits;
typedef UInt32 IOItemCount;
// Mach absolute time: a plain 64-bit count on x86_64.
typedef UInt64 AbsoluteTime;
