#pragma once
// Atomic operations on small fields shared between the driver's threads.
#include <libkern/OSTypes.h>

inline SInt8 OSAddAtomic8(SInt32 amount, volatile SInt8 *address)
{
    return __atomic_fetch_add(address, static_cast<SInt8>(amount), __ATOMIC_SEQ_CST);
}

inline Boolean OSCompareAndSwap8(UInt8 oldValue, UInt8 newValue, volatile UInt8 *address)
{
    return __atomic_compare_exchange_n(address, &oldValue, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Returns the byte as it was before the bits were set; a mask of 0 reads it atomically.
inline UInt8 OSBitOrAtomic8(UInt32 mask, volatile UInt8 *address)
{
    return __atomic_fetch_or(address, static_cast<UInt8>(mask), __ATOMIC_SEQ_CST);
}

inline SInt32 OSAddAtomic(SInt32 amount, volatile SInt32 *address)
{
    return __atomic_fetch_add(address, amount, __ATOMIC_SEQ_CST);
}

inline Boolean OSCompareAndSwap(UInt32 oldValue, UInt32 newValue, volatile UInt32 *address)
{
    return __atomic_compare_exchange_n(address, &oldValue, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
