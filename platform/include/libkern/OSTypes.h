#pragma once
#include <stdint.h>
#include <stddef.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
// As on the kernel's own ABI, so that %llx matches.
typedef unsigned long long UInt64;
