// NVRAM access: no flow of the driver uses it yet.
#include "Marvane.h"

#include <IOKit/IONVRAM.h>
#include <kern/clock.h>

// NSEC_PER_SEC is a plain int in the oldest kernels' headers.
static const uint64_t kNVRAMWaitNanos = 15ULL * NSEC_PER_SEC;

void Marvane::LoadValuesFromNVRAM()
{
    OSDictionary *matching = serviceMatching("IODTNVRAM");
    if (!matching)
        return;
    IOService *nvram = waitForMatchingService(matching, kNVRAMWaitNanos);
    matching->release();
    if (!nvram)
        return;
    IORegistryEntry *options = IORegistryEntry::fromPath("IODeviceTree:/options");
    if (options)
        options->release();
    nvram->release();
}

void Marvane::saveValueToNVRAM(const char *key, UInt8 value)
{
    IORegistryEntry *options = IORegistryEntry::fromPath("IODeviceTree:/options");
    if (!options)
        return;
    OSData *data = OSData::withBytes(&value, 1);
    if (data) {
        options->setProperty(key, data);
        data->release();
    }
    options->release();
}
