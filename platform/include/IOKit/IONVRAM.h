#pragma once
// The kernel's NVRAM service.
#include <IOKit/IOService.h>

class IODTNVRAM : public IOService {
    OSDeclareDefaultStructors(IODTNVRAM)
};
