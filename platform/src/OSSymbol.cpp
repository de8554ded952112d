// The kernel's symbols. They live as long as the kernel: made by static initialisers, before
// any test counts live objects, and never released. Their meta-class is defined here, ahead of
// them, so that it exists when they are made.
#include <IOKit/IOService.h>
#include <libkern/c++/OSSymbol.h>

OSDefineMetaClassAndStructors(OSSymbol, OSString)

namespace {

const OSSymbol *makeSymbol(const char *name)
{
    OSSymbol *symbol = new OSSymbol;
    symbol->initWithCString(name);
    return symbol;
}

} // namespace

const OSSymbol *gIOGeneralInterest = makeSymbol("IOGeneralInterest");
const OSSymbol *gIOPublishNotification = makeSymbol("IOServicePublish");
