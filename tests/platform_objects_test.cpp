// The stand-in's object model, values and registry.
#include <IOKit/IORegistryEntry.h>
#include <IOKit/IOService.h>
#include <libkern/c++/OSContainers.h>

#include <host/Objects.h>
#include <host/Registry.h>

#include <gtest/gtest.h>

namespace {

// Checks the object model that the driver's code stands on: casts by metaclass, reference counts,
// the value classes and the registry tree. Ownership is checked through the count of live objects,
// taken before a test creates anything and compared after its last release, so one missing release
// shows as a difference. The registry tests also reset the tree before and after themselves.
TEST(ObjectModel, DynamicCastFollowsTheMetaClassChain)
{
    OSString *string = OSString::withCString("text");
    OSObject *object = string;
    EXPECT_EQ(OSDynamicCast(OSString, object), string);
    EXPECT_EQ(OSDynamicCast(OSObject, object), object);
    EXPECT_EQ(OSDynamicCast(OSNumber, object), nullptr);
    // A null object casts to null, so callers can cast the result of a lookup without checking it
    // first.
    EXPECT_EQ(OSDynamicCast(OSString, static_cast<OSObject *>(nullptr)), nullptr);
    string->release();

    // Created by name, then cast to its base class IORegistryEntry, which needs the chain of
    // metaclasses and not just an exact match.
    IOService *service = OSDynamicCast(IOService, OSMetaClass::allocClassWithName("IOService"));
    ASSERT_NE(service, nullptr);
    EXPECT_NE(OSDynamicCast(IORegistryEntry, service), nullptr);
    service->release();
    EXPECT_EQ(OSMetaClass::allocClassWithName("NoSuchClass"), nullptr);
}

TEST(ObjectModel, LastReleaseFreesAndTheLiveCountSeesIt)
{
    long before = host::liveObjectCount();
    OSNumber *number = OSNumber::withNumber(300, 8);
    EXPECT_EQ(host::liveObjectCount(), before + 1);
    // The count of references goes 1, 2, 1, 0; the live count falls only at the last step.
    number->retain();
    number->release();
    EXPECT_EQ(host::liveObjectCount(), before + 1);
    number->release();
    EXPECT_EQ(host::liveObjectCount(), before);
}

TEST(ObjectModel, AllocationFaultsFailFactoriesOfOneClass)
{
    // Lets one OSNumber through and then fails one: the first succeeds, the second is null, the
    // third succeeds again. Strings are not touched.
    host::failAllocations("OSNumber", 1, 1);
    OSNumber *first = OSNumber::withNumber(1, 8);
    OSNumber *second = OSNumber::withNumber(2, 8);
    OSNumber *third = OSNumber::withNumber(3, 8);
    OSString *string = OSString::withCString("unaffected");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_NE(string, nullptr);
    first->release();
    third->release();
    string->release();
    host::clearAllocationFaults();
}

TEST(Values, NumbersKeepTheirWidthAndLowBits)
{
    // Only the low 8 bits are kept, so 0x1234 reads as 0x34 even when asked for 32 bits.
    OSNumber *number = OSNumber::withNumber(0x1234, 8);
    EXPECT_EQ(number->numberOfBits(), 8u);
    EXPECT_EQ(number->unsigned8BitValue(), 0x34);
    EXPECT_EQ(number->unsigned32BitValue(), 0x34u);
    number->release();
    OSNumber *wide = OSNumber::withNumber(300, 32);
    // The number itself stays whole; the 8-bit read cuts it to 300 - 256 = 44.
    EXPECT_EQ(wide->unsigned8BitValue(), 44);
    EXPECT_EQ(wide->unsigned32BitValue(), 300u);
    wide->release();
}

TEST(Values, DictionaryHoldsReferencesAndLendsThem)
{
    long before = host::liveObjectCount();
    // The capacity is no limit: two keys go into a dictionary made for one.
    OSDictionary *dictionary = OSDictionary::withCapacity(1);
    OSString *value = OSString::withCString("v");
    dictionary->setObject("a", value);
    dictionary->setObject("b", kOSBooleanTrue);
    // From here the dictionary holds the only reference. getObject() lends its pointer, so the
    // test does not release what it gets.
    value->release();
    EXPECT_EQ(OSDynamicCast(OSString, dictionary->getObject("a")), value);
    EXPECT_EQ(dictionary->getObject("b"), kOSBooleanTrue);
    EXPECT_EQ(dictionary->getObject("missing"), nullptr);
    dictionary->setObject("a", kOSBooleanFalse);  // replacing drops the old value
    EXPECT_EQ(dictionary->getCount(), 2u);
    dictionary->release();
    EXPECT_EQ(host::liveObjectCount(), before);
}

// Resets on both sides, so that entries of other tests neither show up in a lookup nor disturb a
// live count.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { host::resetRegistry(); }
    void TearDown() override { host::resetRegistry(); }
};

TEST_F(Registry, FromPathFindsEntriesByNameAndLocation)
{
    IORegistryEntry *root = IORegistryEntry::getRegistryRoot();
    IORegistryEntry *pci = host::addRegistryEntry(host::addRegistryEntry(root, "AppleACPIPlatformExpert"), "PCI0", "0");
    IORegistryEntry *gpu = host::addRegistryEntry(pci, "NVDA,Display-A", "0");

    IORegistryEntry *found = IORegistryEntry::fromPath("IOService:/AppleACPIPlatformExpert/PCI0@0/NVDA,Display-A@0");
    EXPECT_EQ(found, gpu);
    // One reference is the tree's and one belongs to the caller of fromPath(), who has to release
    // it.
    EXPECT_GE(found->getRetainCount(), 2);
    found->release();

    // In turn: a wrong location, an unknown name, a plane that does not hold the entry, and a path
    // without a plane.
    for (const char *absent : {"IOService:/AppleACPIPlatformExpert/PCI0@1", "IOService:/Nothing",
                               "IODeviceTree:/AppleACPIPlatformExpert", "AppleACPIPlatformExpert/PCI0@0"})
        EXPECT_EQ(IORegistryEntry::fromPath(absent), nullptr) << absent;
    // Failed lookups are recorded too, exactly as they were asked.
    EXPECT_EQ(host::pathLookups().back(), "AppleACPIPlatformExpert/PCI0@0");
}

TEST_F(Registry, ResetDropsEveryEntry)
{
    long before = host::liveObjectCount();
    // The test keeps no pointer to A or B, so the reset alone has to free both, the child along
    // with its parent.
    host::addRegistryEntry(host::addRegistryEntry(IORegistryEntry::getRegistryRoot(), "A"), "B");
    host::resetRegistry();
    EXPECT_EQ(host::liveObjectCount(), before);
}

} // namespace
