// The stand-in's notification requests, with the kernel's rules: interested parties hear a
// service's messages after its clients, a request removed during a delivery hears nothing more
// and remove() waits for a handler on another context; publication requests hear services
// registered before and after them; the ACPI plane holds the devices placed there.
#include <IOKit/IOLib.h>
#include <IOKit/acpi/IOACPIPlatformDevice.h>
#include <libkern/c++/OSContainers.h>

#include <host/AcpiDevice.h>
#include <host/Contexts.h>
#include <host/Objects.h>
#include <host/Registry.h>
#include <host/UserSpace.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class NoMethods : public host::AcpiFirmware {
public:
    bool hasObject(const std::string &) override { return false; }
    int evaluate(const std::string &, const std::vector<host::AcpiArgument> &, uint64_t &) override
    {
        return host::kAcpiNotFound;
    }
};

std::vector<std::string> *heardBy = nullptr;

// A client of the device that notes each message it is sent.
class NotingClient : public IOService {
    OSDeclareDefaultStructors(NotingClient)

public:
    IOReturn message(UInt32, IOService *, void *) override
    {
        heardBy->push_back("client");
        return kIOReturnSuccess;
    }
};

OSDefineMetaClassAndStructors(NotingClient, IOService)

class Requests : public ::testing::Test {
protected:
    NoMethods firmware;
    IOACPIPlatformDevice *device = nullptr;
    std::vector<std::string> heard;
    long before = 0;

    void SetUp() override
    {
        host::resetContexts();
        host::resetRegistry();
        before = host::liveObjectCount();
        heardBy = &heard;
        device = host::createAcpiDevice(firmware, {.name = "DD1F", .hardwareId = "", .acpiPath = "\\_SB.PCI0.GFX0.DD1F"});
    }

    void TearDown() override
    {
        host::runUntilIdle();
        host::destroyAcpiDevice(device);
        host::resetRegistry();
        host::resetContexts();
        EXPECT_EQ(host::liveObjectCount(), before) << host::describeLiveObjects();
    }
};

// What a handler does, by its reference: note its name and argument size, and maybe remove a
// request (its own or another's), or sleep.
struct Handler {
    std::string name;
    IONotifier **removes = nullptr;
    uint32_t sleepMs = 0;
};

IOReturn noteMessage(void *, void *ref, UInt32, IOService *, void *, vm_size_t argSize)
{
    auto *handler = static_cast<Handler *>(ref);
    heardBy->push_back(handler->name + "/" + std::to_string(argSize));
    if (handler->sleepMs)
        IOSleep(handler->sleepMs);
    if (handler->removes && *handler->removes) {
        (*handler->removes)->remove();
        *handler->removes = nullptr;
    }
    return kIOReturnSuccess;
}

TEST_F(Requests, InterestedPartiesHearAServicesMessagesAfterItsClients)
{
    auto *client = new NotingClient;
    ASSERT_TRUE(client->init() && client->attach(device));
    Handler first{"first"}, second{"second"};
    IONotifier *one = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &first);
    IONotifier *two = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &second);
    ASSERT_TRUE(one && two);

    UInt32 value = 0x86;
    device->messageClients(kIOACPIMessageDeviceNotification, &value, sizeof value);
    EXPECT_EQ(heard, (std::vector<std::string>{"client", "first/4", "second/4"}));

    one->remove();
    two->remove();
    heard.clear();
    device->messageClients(kIOACPIMessageDeviceNotification, &value, sizeof value);
    EXPECT_EQ(heard, (std::vector<std::string>{"client"}));
    client->detach(device);
    client->release();
}

TEST_F(Requests, ARequestRemovedDuringADeliveryHearsNothingMore)
{
    IONotifier *one = nullptr, *two = nullptr;
    Handler first{"first", &two}, second{"second", &one};  // the first removes the second
    one = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &first);
    two = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &second);
    Handler itself{"itself"};
    IONotifier *third = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &itself);
    itself.removes = &third;  // and the third removes itself, without waiting for itself

    host::notify(device, 0x87);
    host::runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"first/0", "itself/0"}));
    EXPECT_EQ(two, nullptr);
    EXPECT_EQ(third, nullptr);
    one->remove();
}

TEST_F(Requests, RemoveWaitsForTheHandlerRunningOnAnotherContext)
{
    Handler slow{"slow", nullptr, 30};
    IONotifier *interest = device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &slow);
    host::notify(device, 0x86);
    host::advance(1000);  // the handler is inside its sleep
    ASSERT_EQ(heard, (std::vector<std::string>{"slow/0"}));
    interest->remove();
    EXPECT_GE(host::nowMicros(), 30000u);
}

TEST_F(Requests, ARequestOfAnotherKindIsRefused)
{
    Handler handler{"handler"};
    EXPECT_EQ(device->registerInterest(gIOPublishNotification, &noteMessage, nullptr, &handler), nullptr);
    host::failAllocations("IOServiceInterestNotifier");
    EXPECT_EQ(device->registerInterest(gIOGeneralInterest, &noteMessage, nullptr, &handler), nullptr);
    host::clearAllocationFaults();
}

bool notePublished(void *, void *, IOService *service, IONotifier *)
{
    heardBy->push_back(service->getName());
    return true;
}

TEST_F(Requests, APublicationRequestHearsServicesRegisteredBeforeAndAfterIt)
{
    NoMethods other;
    IOACPIPlatformDevice *adapter = host::createAcpiDevice(other, {.name = "ADP1", .hardwareId = "ACPI0003", .acpiPath = ""});
    device->registerService();
    OSDictionary *matching = IOService::serviceMatching("IOACPIPlatformDevice");
    IONotifier *request = IOService::addMatchingNotification(gIOPublishNotification, matching, &notePublished, nullptr);
    matching->release();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"DD1F"})) << "the device registered before";

    adapter->registerService();
    EXPECT_EQ(heard, (std::vector<std::string>{"DD1F", "ADP1"}));
    request->remove();
    IOACPIPlatformDevice *later = host::createAcpiDevice(other, {.name = "LCD", .hardwareId = "", .acpiPath = ""});
    later->registerService();
    EXPECT_EQ(heard.size(), 2u) << "heard after remove";
    host::destroyAcpiDevice(later);
    host::destroyAcpiDevice(adapter);
}

TEST_F(Requests, TheAcpiPlaneHoldsTheDevicesPlacedThereAndNameMatchingSeesTheHardwareId)
{
    NoMethods other;
    IOACPIPlatformDevice *hotkeys = host::createAcpiDevice(other);  // in the service plane only
    IOACPIPlatformDevice *adapter = host::createAcpiDevice(other, {.name = "ADP1", .hardwareId = "ACPI0003", .acpiPath = "\\_SB.ADP1"});
    std::vector<std::string> walked;
    IORegistryIterator *walk = IORegistryIterator::iterateOver(gIOACPIPlane, kIORegistryIterateRecursively);
    ASSERT_NE(walk, nullptr);
    while (IORegistryEntry *entry = walk->getNextObject())
        walked.push_back(entry->getName());
    walk->release();
    EXPECT_EQ(walked, (std::vector<std::string>{"DD1F", "ADP1"}));

    OSString *id = OSString::withCString("ACPI0003");
    EXPECT_TRUE(adapter->compareName(id));
    EXPECT_FALSE(device->compareName(id));
    EXPECT_FALSE(hotkeys->compareName(id));
    id->release();
    host::destroyAcpiDevice(adapter);
    host::destroyAcpiDevice(hotkeys);
}

TEST_F(Requests, UserSpaceGetsTheArgumentsBytesOrWithoutASizeThePointerItself)
{
    host::UserSpaceListener listener(device);
    UInt32 value = 0x1234;
    device->messageClients(kIOACPIMessageDeviceNotification, &value, sizeof value);
    device->messageClients(kIOACPIMessageDeviceNotification, &value, 0);
    std::vector<host::UserSpaceListener::Message> messages = listener.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].argument, (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    uint64_t pointer = 0;
    ASSERT_EQ(messages[1].argument.size(), sizeof pointer);
    std::memcpy(&pointer, messages[1].argument.data(), sizeof pointer);
    EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(&value));
}

} // namespace
