/*
 * Defines the metaclass and constructors of IODTNVRAM, derived from IOService.
 */
#include <IOKit/IONVRAM.h>

OSDefineMetaClassAndStructors(IODTNVRAM, IOService)
