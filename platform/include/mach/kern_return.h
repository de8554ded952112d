#pragma once
// The status that kernel calls answer with.
typedef int kern_return_t;

#define KERN_SUCCESS 0
#define KERN_FAILURE 5
