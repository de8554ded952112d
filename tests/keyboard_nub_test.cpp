// The keyboard nub: its link to the driver, and the one message per client for each key.
#include "keyboard_fixture.h"

#include <IOKit/IOService.h>

#include <host/UserSpace.h>

#include <vector>

// A client of the nub that notes every message it gets.
class RecordingClient : public IOService {
    OSDeclareDefaultStructors(RecordingClient)

public:
    IOReturn message(UInt32 type, IOService *provider, void *argument) override
    {
        received.push_back({type, provider, argument ? *static_cast<SInt32 *>(argument) : -1});
        return kIOReturnUnsupported;  // ignored by the nub
    }

    struct Message {
        UInt32 type;
        IOService *provider;
        SInt32 code;
    };
    std::vector<Message> received;
};

OSDefineMetaClassAndStructors(RecordingClient, IOService)

namespace {

using KeyboardNub = KeyboardTest;

VeVovoRORovirizuDevice *newNub()
{
    auto *nub = new VeVovoRORovirizuDevice;
    EXPECT_TRUE(nub->init());
    return nub;
}

TEST_F(KeyboardNub, AttachToTheDriverHoldsIt)
{
    Marvane &driver = loadQuietly();
    VeVovoRORovirizuDevice *nub = newNub();
    int before = driver.getRetainCount();
    ASSERT_TRUE(nub->attach(&driver));
    EXPECT_EQ(nub->owner, &driver);
    EXPECT_EQ(nub->getProvider(), &driver);
    EXPECT_EQ(driver.getRetainCount(), before + 2);  // the registry link and owner

    nub->detach(&driver);
    EXPECT_EQ(nub->owner, nullptr);
    EXPECT_EQ(driver.getRetainCount(), before);
    nub->detach(&driver);
    EXPECT_EQ(driver.getRetainCount(), before);
    nub->release();
}

TEST_F(KeyboardNub, AttachToAnotherClassFailsAndLeavesNoLink)
{
    loadQuietly();
    IOService *device = notebook.device();
    VeVovoRORovirizuDevice *nub = newNub();
    int before = device->getRetainCount();
    size_t clientsBefore = host::clientsOf(device).size();

    EXPECT_FALSE(nub->attach(device));
    EXPECT_EQ(nub->owner, nullptr);
    EXPECT_EQ(nub->getProvider(), nullptr);
    EXPECT_EQ(host::clientsOf(device).size(), clientsBefore);
    EXPECT_EQ(device->getRetainCount(), before);

    nub->detach(device);
    EXPECT_EQ(device->getRetainCount(), before);
    nub->release();
}

TEST_F(KeyboardNub, RefusedAttachmentFailsWithoutOwner)
{
    Marvane &driver = loadQuietly();
    VeVovoRORovirizuDevice *nub = newNub();
    int before = driver.getRetainCount();
    host::failAttach("VeVovoRORovirizuDevice");
    EXPECT_FALSE(nub->attach(&driver));
    host::failAttach("VeVovoRORovirizuDevice", false);
    EXPECT_EQ(nub->owner, nullptr);
    EXPECT_EQ(driver.getRetainCount(), before);
    nub->release();
}

TEST_F(KeyboardNub, EachKeyIsOneMessageToEachClient)
{
    Marvane &driver = loadQuietly();
    VeVovoRORovirizuDevice *nub = newNub();
    ASSERT_TRUE(nub->attach(&driver));
    nub->keyPressed(80);  // nobody listens yet

    RecordingClient *clients[] = {new RecordingClient, new RecordingClient};
    for (RecordingClient *client : clients) {
        ASSERT_TRUE(client->init());
        ASSERT_TRUE(client->attach(nub));
    }
    for (SInt32 code : {80, 0, -3})
        nub->keyPressed(code);

    for (RecordingClient *client : clients) {
        ASSERT_EQ(client->received.size(), 3u);
        SInt32 expected[] = {80, 0, -3};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(client->received[i].type, 0xe0028010u);
            EXPECT_EQ(client->received[i].provider, nub);
            EXPECT_EQ(client->received[i].code, expected[i]);
        }
        client->detach(nub);
        client->release();
    }
    nub->detach(&driver);
    nub->release();
}

// A process listening to the nub's general interest is handed a copy of the key code, not the
// address of the nub's stack variable that the keyboard reads it through.
TEST_F(KeyboardNub, UserSpaceGetsACopyOfTheCodeNotAKernelAddress)
{
    startKeyboard();
    host::UserSpaceListener listener(nub);
    nub->keyPressed(77);
    std::vector<host::UserSpaceListener::Message> messages = listener.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 0xe0028010u);
    EXPECT_EQ(messages[0].argument, (std::vector<uint8_t>{77, 0, 0, 0}));
}

TEST_F(KeyboardNub, RegisteringItMatchesOneStartedKeyboard)
{
    startKeyboard();
    EXPECT_TRUE(host::isStarted(keyboard));
    EXPECT_EQ(keyboard->getProvider(), nub);
    EXPECT_TRUE(log().empty());
}

TEST_F(KeyboardNub, KeyboardWithoutProviderFailsToStart)
{
    auto *keyboard = OSDynamicCast(VeVovoRORovirizu, OSMetaClass::allocClassWithName("VeVovoRORovirizu"));
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->init());
    EXPECT_FALSE(keyboard->start(nullptr));
    EXPECT_EQ(log(), std::vector<std::string>{"VeVovoRORovirizu: Failed to load.."});
    EXPECT_EQ(keyboard->getProperty("Product"), nullptr);
    keyboard->release();
}

} // namespace
