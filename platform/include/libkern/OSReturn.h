/*
 * Repeats definitions of mach/kern_return.h token for token, so a source may include both.
 */
#pragma once
typedef int kern_return_t;
typedef kern_return_t OSReturn;
#define KERN_SUCCESS 0
#define KERN_FAILURE 5
