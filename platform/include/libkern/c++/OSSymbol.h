#pragma once
// A unique, constant string: the kernel's names of notification and interest types are symbols.
#include <libkern/c++/OSString.h>

class OSSymbol : public OSString {
    OSDeclareDefaultStructors(OSSymbol)
};
