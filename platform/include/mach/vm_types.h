#pragma once
// Addresses and sizes in the kernel's address space: pointer-sized on x86_64.
#include <stdint.h>

typedef uintptr_t vm_address_t;
typedef uintptr_t vm_size_t;
