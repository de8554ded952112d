/*
 * Declares the kernel's clock readers, which hand back their results through pointers the caller
 * supplies.
 */
#pragma once
#include <libkern/OSTypes.h>
#include <mach/clock_types.h>

typedef unsigned long clock_sec_t;
typedef UInt32 clock_usec_t;

extern "C" {
void clock_get_system_microtime(clock_sec_t *secs, clock_usec_t *microsecs);
void clock_get_uptime(uint64_t *result);
}
