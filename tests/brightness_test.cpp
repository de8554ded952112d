// Brightness stepping: the panel read, the handlers of the brightness and power-source codes,
// the timer's paced presses through the keyboard nub and the OS's answer that closes the loop.
#include "NotebookTest.h"
#include "keyboard/VeVovoRORovirizu.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <host/Contexts.h>
#include <host/Registry.h>
#include <host/Services.h>
#include <host/WorkLoops.h>

#include <IOKit/IORegistryEntry.h>
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>

#include <ostream>

namespace {

using Strings = std::vector<std::string>;
using sim::Gpu;
using sim::ParametersFault;

// A key code as it reached the nub, and when (virtual milliseconds).
struct Press {
    uint64_t ms;
    int code;
    bool operator==(const Press &) const = default;
};

void PrintTo(const Press &press, std::ostream *out)
{
    *out << press.code << "@" << press.ms << "ms";
}

uint64_t nowMs()
{
    return host::nowMicros() / 1000;
}

// Presses of one key, one pause apart, from `firstMs` on.
std::vector<Press> burst(int code, int count, uint64_t firstMs, uint64_t pauseMs = 50)
{
    std::vector<Press> presses;
    for (int i = 0; i < count; ++i)
        presses.push_back({firstMs + i * pauseMs, code});
    return presses;
}

std::vector<Press> operator+(std::vector<Press> head, const std::vector<Press> &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A second client of the keyboard nub, beside the keyboard: it notes every code the nub hands on.
class KeyCodeRecorder : public IOService {
    OSDeclareDefaultStructors(KeyCodeRecorder)

public:
    IOReturn message(UInt32 type, IOService *, void *argument) override
    {
        if (type == kKeyPressedMessage)
            presses->push_back({nowMs(), *static_cast<SInt32 *>(argument)});
        return kIOReturnSuccess;
    }

    std::vector<Press> *presses;
};

OSDefineMetaClassAndStructors(KeyCodeRecorder, IOService)

class BrightnessTest : public NotebookTest {
protected:
    Marvane *driver = nullptr;
    VeVovoRORovirizuDevice *nub = nullptr;
    KeyCodeRecorder *recorder = nullptr;
    std::vector<Press> presses;

    // The started driver, with the keyboard its start matched on the nub and a recorder of the
    // codes beside it; without the keyboard, the driver's nub is put aside until the end. Set up
    // the machine before: the leak check counts from here. The panel stands at 512 unless set
    // otherwise.
    Marvane &start(bool withKeyboard = true)
    {
        driver = &loadQuietly();
        nub = driver->keyboardDevice;
        if (withKeyboard) {
            std::vector<IOService *> clients = host::clientsOf(nub);
            EXPECT_TRUE(clients.size() == 1 && OSDynamicCast(VeVovoRORovirizu, clients[0])) << "no keyboard on the nub";
            recorder = new KeyCodeRecorder;
            recorder->presses = &presses;
            EXPECT_TRUE(recorder->init());
            EXPECT_TRUE(recorder->attach(nub));
        } else {
            driver->keyboardDevice = nullptr;
        }
        host::runUntilIdle();
        host::clearLog();
        host::clearPathLookups();
        return *driver;
    }

    void TearDown() override
    {
        if (driver) {
            host::runUntilIdle();
            if (recorder) {
                recorder->detach(nub);
                recorder->release();
            }
            driver->keyboardDevice = nub;
        }
        NotebookTest::TearDown();
    }

    // Dimming on a change of power source, with the panel at `level` (−1: no value to read,
    // only before the driver is started); starts it if that has not happened yet.
    void dimmingWith(int level, UInt8 levels, UInt8 threshold)
    {
        if (level < 0)
            notebook.machine.breakParameters(ParametersFault::ValueMissing);
        else
            notebook.machine.setPanelValue(level * 64);
        if (!driver)
            start();
        driver->dimBacklightOnACDC = true;
        driver->dimBrightnessByLevels = levels;
        driver->dimBrightnessThreshold = threshold;
    }

    bool timerArmed() const { return host::timerArmed(driver->brightnessTimer); }
    uint64_t timerDueMs() const { return host::timerDeadline(driver->brightnessTimer) / 1000; }
};

// ---- the panel read

// A panel display whose driver replaces its parameters as soon as a reader has taken them, as
// IOGraphics replaces and releases them when the brightness changes: only a reader holding its
// own reference may go on reading what it took.
class ReplacingDisplay : public IORegistryEntry {
    OSDeclareDefaultStructors(ReplacingDisplay)

public:
    static OSDictionary *parametersWithValue(unsigned value)
    {
        OSDictionary *brightness = OSDictionary::withCapacity(1);
        OSNumber *number = OSNumber::withNumber(value, 32);
        brightness->setObject("value", number);
        number->release();
        OSDictionary *parameters = OSDictionary::withCapacity(1);
        parameters->setObject("brightness", brightness);
        brightness->release();
        return parameters;
    }

    OSObject *getProperty(const char *key) const override
    {
        if (std::string(key) == "IODisplayParameters")
            ADD_FAILURE() << "IODisplayParameters borrowed, not held";
        return IORegistryEntry::getProperty(key);
    }

    OSObject *copyProperty(const char *key) const override
    {
        OSObject *taken = IORegistryEntry::copyProperty(key);
        OSDictionary *replacement = parametersWithValue(1024);
        const_cast<ReplacingDisplay *>(this)->setProperty(key, replacement);
        replacement->release();
        return taken;
    }
};

OSDefineMetaClassAndStructors(ReplacingDisplay, IORegistryEntry)

struct PanelCase {
    const char *name;
    bool gpu;
    unsigned value;
    ParametersFault fault;
    bool finer;
    int level;
    Strings lines;
};

void PrintTo(const PanelCase &row, std::ostream *out)
{
    *out << row.name;
}

const Strings kNoLine;
const PanelCase panelCases[] = {
    {"Full1024", true, 1024, ParametersFault::None, false, 16, kNoLine},
    {"Finer1024", true, 1024, ParametersFault::None, true, 64, kNoLine},
    {"Full1000", true, 1000, ParametersFault::None, false, 15, kNoLine},
    {"Finer1000", true, 1000, ParametersFault::None, true, 62, kNoLine},
    {"Zero", true, 0, ParametersFault::None, false, 0, kNoLine},
    {"TooLargeKeepsTheLowBits", true, 0x4040, ParametersFault::None, false, 1, kNoLine},
    {"TooLargeReadsNegative", true, 0x2000, ParametersFault::None, false, -128, kNoLine},
    {"NoGpu", false, 512, ParametersFault::None, false, -1, {"Marvane: GPU device not found"}},
    {"ParametersMissing", true, 512, ParametersFault::Missing, false, -1,
     {"Marvane: Cannot find the dictionary IODisplayParameters"}},
    {"ParametersNotDictionary", true, 512, ParametersFault::NotDictionary, false, -1,
     {"Marvane: Cannot find the dictionary IODisplayParameters"}},
    {"BrightnessMissing", true, 512, ParametersFault::BrightnessMissing, false, -1,
     {"Marvane: Cannot find the dictionary brightness"}},
    {"BrightnessNotDictionary", true, 512, ParametersFault::BrightnessNotDictionary, false, -1,
     {"Marvane: Cannot find the dictionary brightness"}},
    {"ValueMissing", true, 512, ParametersFault::ValueMissing, false, -1, kNoLine},
    {"ValueNotNumber", true, 512, ParametersFault::ValueNotNumber, false, -1, kNoLine},
};

class PanelRead : public BrightnessTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelRead, SetsTheLevelAndDropsTheDisplayEntry)
{
    const PanelCase &row = GetParam();
    if (!row.gpu)
        notebook.machine.useLayout({});
    notebook.machine.setPanelValue(row.value);
    notebook.machine.breakParameters(row.fault);
    start(false);
    driver->finerBrightnessControl = row.finer;
    driver->brightnessLevel = 99;

    IORegistryEntry *display = row.gpu ? IORegistryEntry::fromPath(notebook.machine.displayPaths().at(0).c_str()) : nullptr;
    int referencesBefore = display ? display->getRetainCount() : 0;
    driver->ReadApplePanelBrightnessValue();

    EXPECT_EQ(driver->brightnessLevel, row.level);
    EXPECT_EQ(log(), row.lines);
    EXPECT_EQ(driver->displayEntry, nullptr);
    if (display) {
        EXPECT_EQ(display->getRetainCount(), referencesBefore) << "the read kept the display entry";
        display->release();
    }
}

TEST_F(BrightnessTest, PanelReadHoldsTheParametersItReads)
{
    notebook.machine.useLayout({Gpu::integrated("GFX0", Gpu::Display::None)});
    start(false);
    IORegistryEntry *gpu = IORegistryEntry::fromPath("IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/GFX0@2");
    ASSERT_NE(gpu, nullptr);
    IORegistryEntry *framebuffer = host::addRegistryEntry(gpu, "AppleIntelFramebuffer", "0");
    auto *display = new ReplacingDisplay;
    ASSERT_TRUE(display->init());
    display->setName("AppleBacklightDisplay");
    OSDictionary *parameters = ReplacingDisplay::parametersWithValue(512);
    display->setProperty("IODisplayParameters", parameters);
    parameters->release();
    ASSERT_TRUE(display->attachToParent(host::addRegistryEntry(framebuffer, "display0"), gIOServicePlane));
    display->release();

    driver->ReadApplePanelBrightnessValue();
    EXPECT_EQ(driver->brightnessLevel, 8) << "the value taken, 512, in levels of 64";
    host::detachSubtree(framebuffer);
    framebuffer->detachFromParent(gpu, gIOServicePlane);
    gpu->release();
}

INSTANTIATE_TEST_SUITE_P(Values, PanelRead, ::testing::ValuesIn(panelCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- codes 17 and 18

struct KeyCase {
    const char *name;
    bool up;
    bool finer;
    int key;
    uint64_t pauseMs;
    unsigned panelAfter;
};

void PrintTo(const KeyCase &row, std::ostream *out)
{
    *out << row.name;
}

const KeyCase keyCases[] = {
    {"DownFull", false, false, 79, 50, 448},
    {"DownFiner", false, true, 32, 10, 496},
    {"UpFull", true, false, 77, 50, 576},
    {"UpFiner", true, true, 16, 10, 528},
};

class BrightnessKey : public BrightnessTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BrightnessKey, PressesOnceAtOnceThenReadsTheLevelBackAfterThePause)
{
    const KeyCase &row = GetParam();
    start();
    driver->finerBrightnessControl = row.finer;
    driver->brightnessLevel = 99;

    EXPECT_EQ(row.up ? driver->brightnessUpPressed() : driver->brightnessDownPressed(), kIOReturnSuccess);
    EXPECT_EQ(driver->brightnessSteps, 1);
    EXPECT_EQ(driver->brightnessKey, row.key);

    host::advance((row.pauseMs - 1) * 1000);
    EXPECT_EQ(presses, (std::vector<Press>{{0, row.key}}));
    EXPECT_EQ(notebook.machine.panelValue(), row.panelAfter) << "the OS did not take the key";
    EXPECT_EQ(driver->brightnessLevel, 99) << "read back before the pause was over";

    host::advance(1000);
    EXPECT_EQ(driver->brightnessLevel, int(row.panelAfter >> (row.finer ? 4 : 6)));
    EXPECT_EQ(driver->brightnessSteps, 1) << "the action does not clear the count";
}

INSTANTIATE_TEST_SUITE_P(KeySets, BrightnessKey, ::testing::ValuesIn(keyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrightnessTest, ASecondUpPressReplacesAPendingFiring)
{
    start();
    driver->brightnessUpPressed();
    driver->brightnessUpPressed();
    host::runUntilIdle();
    EXPECT_EQ(presses, (std::vector<Press>{{0, 77}}));

    driver->brightnessUpPressed();
    host::runUntilIdle();
    EXPECT_EQ(presses, (std::vector<Press>{{0, 77}, {50, 77}}));
}

TEST_F(BrightnessTest, WithoutKeyboardTheFiringOnlyReadsThePanel)
{
    start(false);
    driver->brightnessLevel = 99;
    driver->brightnessDownPressed();
    host::runUntilIdle();
    EXPECT_EQ(driver->brightnessLevel, 8);
    EXPECT_EQ(nowMs(), 0u) << "no pause without a press";
    EXPECT_EQ(notebook.machine.panelValue(), 512u);
}

TEST_F(BrightnessTest, WithoutTimerHandlersOnlySetTheirFields)
{
    Marvane &bare = loadQuietly();
    IOTimerEventSource *timer = bare.brightnessTimer;
    bare.brightnessTimer = nullptr;
    bare.dimBacklightOnACDC = true;
    bare.dimBrightnessByLevels = 2;
    EXPECT_EQ(bare.brightnessDownPressed(), kIOReturnSuccess);
    EXPECT_EQ(bare.brightnessKey, 79);
    EXPECT_EQ(bare.raiseBacklightByLevels(), kIOReturnSuccess);
    EXPECT_EQ(bare.brightnessSteps, 2);
    bare.repeatBrightnessStepsUp();
    EXPECT_EQ(bare.brightnessKey, 77);
    host::runUntilIdle();
    EXPECT_EQ(nowMs(), 0u);
    bare.brightnessTimer = timer;
}

// ---- codes 87 and 88

struct DimmingCase {
    const char *name;
    bool raise;
    int level;
    UInt8 levels;
    UInt8 threshold;
    int presses;
    int levelAfter;
};

void PrintTo(const DimmingCase &row, std::ostream *out)
{
    *out << row.name;
}

const DimmingCase dimmingCases[] = {
    {"Lower10By3Threshold1", false, 10, 3, 1, 3, 7},
    {"Lower4By3Threshold1", false, 4, 3, 1, 3, 1},
    {"Lower3By3Threshold1", false, 3, 3, 1, 0, 3},
    {"Lower5By1Threshold10", false, 5, 1, 10, 0, 5},
    {"Lower3By3NoThreshold", false, 3, 3, 0, 0, 3},
    {"Lower10By12NoThreshold", false, 10, 12, 0, 2, 8},
    {"Lower9By10NoThreshold", false, 9, 10, 0, 1, 8},
    {"Lower9By10Threshold1", false, 9, 10, 1, 0, 9},
    {"Lower5By10NoThreshold", false, 5, 10, 0, 0, 5},
    {"Lower10By0", false, 10, 0, 0, 0, 10},
    {"LowerFromLevel0", false, 0, 3, 1, 0, 0},
    {"LowerWithoutLevel", false, -1, 3, 0, 0, -1},
    {"Raise5By3", true, 5, 3, 1, 3, 8},
    {"Raise1By20", true, 1, 20, 1, 20, 16},
    {"RaiseFromLevel0", true, 0, 3, 1, 0, 0},
    {"RaiseWithoutLevel", true, -1, 3, 1, 0, -1},
    {"Raise5By0", true, 5, 0, 1, 0, 5},
};

class PowerSourceDimming : public BrightnessTest, public ::testing::WithParamInterface<DimmingCase> {};

TEST_P(PowerSourceDimming, PressesAsTheLevelAndSettingsAllow)
{
    const DimmingCase &row = GetParam();
    dimmingWith(row.level, row.levels, row.threshold);
    driver->brightnessSteps = 7;

    EXPECT_EQ(row.raise ? driver->raiseBacklightByLevels() : driver->dimBacklightByLevels(), kIOReturnSuccess);
    int key = row.raise ? 77 : 79;
    EXPECT_EQ(driver->brightnessKey, key);
    EXPECT_EQ(driver->brightnessSteps, row.presses);
    EXPECT_EQ(timerArmed(), row.presses > 0);
    if (row.presses > 0) {
        EXPECT_EQ(timerDueMs(), 100u);
    }

    host::runUntilIdle();
    EXPECT_EQ(presses, burst(key, row.presses, 100));
    EXPECT_EQ(driver->brightnessLevel, row.levelAfter);
}

INSTANTIATE_TEST_SUITE_P(Levels, PowerSourceDimming, ::testing::ValuesIn(dimmingCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrightnessTest, DimmingOffTurnsAPendingFiringIntoKeyCodeZero)
{
    start();
    for (bool raise : {true, false}) {
        SCOPED_TRACE(raise ? "code 87" : "code 88");
        presses.clear();
        host::clearPathLookups();
        driver->brightnessUpPressed();
        uint64_t due = timerDueMs();
        EXPECT_EQ(raise ? driver->raiseBacklightByLevels() : driver->dimBacklightByLevels(), kIOReturnSuccess);
        EXPECT_EQ(driver->brightnessKey, 0);
        EXPECT_EQ(driver->brightnessSteps, 1);
        EXPECT_TRUE(timerArmed());
        EXPECT_EQ(timerDueMs(), due);
        EXPECT_EQ(host::pathLookups(), Strings{}) << "no panel read with dimming off";

        host::runUntilIdle();
        EXPECT_EQ(presses, (std::vector<Press>{{due, 0}}));
        EXPECT_EQ(notebook.machine.panelValue(), 512u);
    }
}

// ---- event bit 0x0010

TEST_F(BrightnessTest, RepeatRaisesByTheLastCount)
{
    start();
    driver->brightnessDownPressed();
    host::runUntilIdle();
    driver->repeatBrightnessStepsUp();
    host::runUntilIdle();
    EXPECT_EQ(presses, (std::vector<Press>{{0, 79}, {50, 77}}));

    presses.clear();
    dimmingWith(10, 3, 1);
    driver->dimBacklightByLevels();
    host::runUntilIdle();
    uint64_t after = nowMs();
    driver->repeatBrightnessStepsUp();
    host::runUntilIdle();
    EXPECT_EQ(presses, burst(79, 3, 200) + burst(77, 3, after));
}

TEST_F(BrightnessTest, RepeatAfterADimmingThatSentNothingPressesNothing)
{
    dimmingWith(3, 3, 1);
    driver->dimBacklightByLevels();
    driver->repeatBrightnessStepsUp();
    EXPECT_EQ(driver->brightnessKey, 77);
    EXPECT_FALSE(timerArmed());
    host::runUntilIdle();
    EXPECT_EQ(presses, std::vector<Press>{});
}

// ---- a handler during a burst

TEST_F(BrightnessTest, DimmingDuringARaiseTurnsTheRestOfTheBurstAround)
{
    dimmingWith(5, 4, 1);
    driver->raiseBacklightByLevels();
    host::advance(175 * 1000);
    ASSERT_EQ(presses, burst(77, 2, 100));

    // Level 7 now: four presses down, the rest of this burst and a fresh one after it.
    driver->dimBacklightByLevels();
    EXPECT_EQ(driver->brightnessSteps, 4);
    host::runUntilIdle();
    EXPECT_EQ(presses, burst(77, 2, 100) + burst(79, 6, 200));
    EXPECT_EQ(driver->brightnessLevel, 1);
}

TEST_F(BrightnessTest, DimmingThatSendsNothingEndsABurstAfterThePause)
{
    dimmingWith(5, 4, 1);
    driver->raiseBacklightByLevels();
    host::advance(175 * 1000);
    driver->dimBrightnessThreshold = 10;
    driver->dimBacklightByLevels();
    EXPECT_EQ(driver->brightnessSteps, 0);
    EXPECT_EQ(driver->brightnessLevel, 7) << "the handler's own read";

    driver->brightnessLevel = 99;
    host::advance(24 * 1000);
    EXPECT_EQ(driver->brightnessLevel, 99);
    host::advance(1000);
    EXPECT_EQ(driver->brightnessLevel, 7) << "the burst's read, one pause after its last press";
    host::runUntilIdle();
    EXPECT_EQ(presses, burst(77, 2, 100));
    EXPECT_FALSE(timerArmed());
}

// ---- the driver's own work loop

std::vector<uint64_t> otherFirings;

void otherDriverTimerFired(OSObject *, IOTimerEventSource *)
{
    otherFirings.push_back(nowMs());
}

// Another driver's timer on the provider's work loop, which drivers share, fires on time while
// a burst sleeps between its presses; the presses keep their pace.
TEST_F(BrightnessTest, ABurstLeavesTheSharedWorkLoopFree)
{
    dimmingWith(10, 8, 1);
    IOWorkLoop *shared = notebook.device()->getWorkLoop();
    ASSERT_NE(shared, nullptr);
    IOTimerEventSource *other = IOTimerEventSource::timerEventSource(notebook.device(), otherDriverTimerFired);
    ASSERT_EQ(shared->addEventSource(other), kIOReturnSuccess);
    otherFirings.clear();

    driver->raiseBacklightByLevels();
    other->setTimeoutMS(120);
    host::runUntilIdle();
    EXPECT_EQ(otherFirings, std::vector<uint64_t>{120});
    EXPECT_EQ(presses, burst(77, 8, 100));

    shared->removeEventSource(other);
    other->release();
}

// Two contexts on real threads: handlers on one, the timer's firings on the work loop. Every
// search makes the same ten look-ups, so two reads at once would interleave them.
TEST(PanelReadExclusion, ReadsFromHandlersAndTimerNeverInterleave)
{
    sim::Notebook notebook(host::Mode::Threaded);
    notebook.machine.useLayout({Gpu::discrete("P0P2", "display")});
    notebook.load();
    Marvane *driver = notebook.driver();
    ASSERT_NE(driver, nullptr);
    driver->detectOSXVersion();
    driver->dimBacklightOnACDC = true;
    driver->dimBrightnessByLevels = 0;

    host::clearPathLookups();
    {
        host::WorkQueue notifications("notifications");
        for (int round = 0; round < 2000; ++round)
            notifications.post([driver] {
                driver->brightnessDownPressed();
                driver->dimBacklightByLevels();
            });
        host::runUntilIdle();
    }

    const std::string pci = "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/";
    Strings search = {pci + "GFX0@2", pci + "IGPU@2"};
    for (const char *bridge : {"PEG0", "PEGP", "PEGR", "P0P2"})
        for (const char *slot : {"GFX0", "display"})
            search.push_back(pci + bridge + "@1/IOPP/" + slot + "@0");
    search.push_back(pci + "P0P2@1/IOPP/display@0/NVDA,Display-A@0/NVDA/display0/AppleDisplay");
    const Strings &lookups = host::pathLookups();
    EXPECT_GT(lookups.size(), 2000 * search.size());
    for (size_t i = 0; i < lookups.size(); ++i)
        ASSERT_EQ(lookups[i], search[i % search.size()]) << "look-up " << i << " of two reads at once";

    notebook.unload();
    EXPECT_EQ(notebook.objectsAlive(), 0) << host::describeLiveObjects();
}

host::KeyboardEvent specialKey(unsigned type, bool down, unsigned modifiers = 0)
{
    host::KeyboardEvent event{host::KeyboardEvent::Kind::Special};
    event.specialType = type;
    event.down = down;
    event.modifiers = modifiers;
    return event;
}

TEST(OsBrightness, StepsThePanelWithinItsRangeAndTellsEachChange)
{
    const unsigned up = 2, down = 3, shift = 1u << 1, option = 1u << 3;
    sim::Machine machine;
    std::vector<unsigned> heard;
    machine.setPanelObserver([&](unsigned value) { heard.push_back(value); });

    machine.setPanelValue(40);
    machine.keyboardEvent(specialKey(down, true));
    machine.keyboardEvent(specialKey(down, true));
    machine.keyboardEvent(specialKey(up, false));
    machine.keyboardEvent(specialKey(up, true, shift | option));
    machine.keyboardEvent(specialKey(up, true, shift));
    machine.setPanelValue(1000);
    machine.keyboardEvent(specialKey(up, true));
    machine.keyboardEvent(specialKey(up, true));
    machine.keyboardEvent(specialKey(7, true));

    EXPECT_EQ(heard, (std::vector<unsigned>{0, 16, 80, 1024}));
    EXPECT_EQ(machine.panelValue(), 1024u);
}

} // namespace
