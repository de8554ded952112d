// The driver's NVRAM operations.
#include "NotebookTest.h"

#include <IOKit/IONVRAM.h>
#include <host/Contexts.h>
#include <host/Registry.h>

namespace {

using Nvram = NotebookTest;

// Runs the driver's NVRAM load and save against registry entries that each test adds itself. Both
// tests begin with the entries absent, then add them and repeat the call, judging it by the
// virtual clock, the reference count or the stored property. Entries must be detached again by the
// test that attached them.
TEST_F(Nvram, LoadWaitsAtMostFifteenSecondsForTheNvramService)
{
    Marvane &driver = loadQuietly();
    uint64_t start = host::nowMicros();
    driver.LoadValuesFromNVRAM();
    EXPECT_EQ(host::nowMicros() - start, 15000000u);

    IODTNVRAM *nvram = OSDynamicCast(IODTNVRAM, OSMetaClass::allocClassWithName("IODTNVRAM"));
    nvram->init();
    nvram->attachToParent(IORegistryEntry::getRegistryRoot(), gIOServicePlane);
    IORegistryEntry *options = host::addRegistryEntry(host::deviceTreeRoot(), "options");
    start = host::nowMicros();
    driver.LoadValuesFromNVRAM();
    EXPECT_EQ(host::nowMicros(), start);
    // One reference is from the allocation and one from the attachment to the root; a count of 3
    // would mean that the load kept its own.
    EXPECT_EQ(nvram->getRetainCount(), 2);  // the driver's reference is gone again
    nvram->detachFromParent(IORegistryEntry::getRegistryRoot(), gIOServicePlane);
    nvram->release();
    options->detachFromParent(host::deviceTreeRoot(), gIODTPlane);
    EXPECT_TRUE(log().empty());
}

TEST_F(Nvram, SaveStoresOneByteOnTheOptionsEntry)
{
    Marvane &driver = loadQuietly();
    driver.saveValueToNVRAM("marvane-mode", 7);  // no options entry: nothing happens

    IORegistryEntry *options = host::addRegistryEntry(host::deviceTreeRoot(), "options");
    driver.saveValueToNVRAM("marvane-mode", 0x2a);
    OSData *data = OSDynamicCast(OSData, options->getProperty("marvane-mode"));
    ASSERT_NE(data, nullptr);
    // The value is stored as raw data of exactly one byte, not as a number object.
    ASSERT_EQ(data->getLength(), 1u);
    EXPECT_EQ(*static_cast<const UInt8 *>(data->getBytesNoCopy()), 0x2a);
    options->detachFromParent(host::deviceTreeRoot(), gIODTPlane);
}

} // namespace
