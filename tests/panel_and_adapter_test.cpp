// The display outputs and the AC adapter, whose own notifications stock firmware sends in place
// of the hotkey device's brightness and power-source codes: the driver finds them in the ACPI
// plane and as they are published, takes a display output's 0x86 and 0x87 as brightness keys
// and an adapter's 0x80 as a change of power source when its _PSR says so, steps once for a
// press heard from both a display output and the hotkey device, and hears nothing after stop.
#include "NotebookTest.h"

#include <host/AcpiDevice.h>
#include <host/Contexts.h>
#include <host/Log.h>

#include <IOKit/acpi/IOACPIPlatformDevice.h>

#include <memory>

namespace {

using Strings = std::vector<std::string>;

// A display output of the GPU: a device with _BCM (which the driver never evaluates).
class DisplayOutputFirmware : public host::AcpiFirmware {
public:
    bool hasObject(const std::string &name) override { return name == "_BCM"; }
    int evaluate(const std::string &, const std::vector<host::AcpiArgument> &, uint64_t &) override
    {
        return host::kAcpiNotFound;
    }
};

// The AC adapter: _PSR answers 1 on AC power, 0 on battery, or fails.
class AdapterFirmware : public host::AcpiFirmware {
public:
    uint64_t onAC = 1;
    bool failing = false;
    int reads = 0;

    bool hasObject(const std::string &name) override { return name == "_PSR"; }
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &, uint64_t &result) override
    {
        if (name != "_PSR")
            return host::kAcpiNotFound;
        ++reads;
        if (failing)
            return host::kAcpiError;
        result = onAC;
        return host::kAcpiSuccess;
    }
};

class PanelAndAdapter : public NotebookTest {
protected:
    DisplayOutputFirmware outputFirmware;
    AdapterFirmware adapterFirmware;
    IOACPIPlatformDevice *output = nullptr;
    IOACPIPlatformDevice *adapter = nullptr;
    std::vector<IOACPIPlatformDevice *> publishedLater;
    // More display outputs, made before the load like the two above.
    std::vector<std::unique_ptr<DisplayOutputFirmware>> moreFirmware;
    std::vector<IOACPIPlatformDevice *> moreOutputs;

    // Both devices sit in the ACPI plane before the driver starts, as on a Mac; the adapter
    // is also published, as a device with a _HID is.
    void SetUp() override
    {
        output = host::createAcpiDevice(outputFirmware, {.name = "DD1F", .hardwareId = "", .acpiPath = "\\_SB.PCI0.GFX0.DD1F"});
        adapter = host::createAcpiDevice(adapterFirmware, {.name = "ADP1", .hardwareId = "ACPI0003", .acpiPath = "\\_SB.ADP1"});
        adapter->registerService();
    }

    // What was created after the load goes before the leak check, what came before it after.
    void TearDown() override
    {
        notebook.unload();
        for (IOACPIPlatformDevice *device : publishedLater)
            host::destroyAcpiDevice(device);
        NotebookTest::TearDown();
        for (IOACPIPlatformDevice *device : moreOutputs)
            host::destroyAcpiDevice(device);
        host::destroyAcpiDevice(adapter);
        host::destroyAcpiDevice(output);
    }

    Marvane &start()
    {
        Marvane &driver = loadQuietly();
        host::runUntilIdle();
        host::clearLog();
        return driver;
    }

    static void notify(IOACPIPlatformDevice *device, uint32_t value)
    {
        host::notify(device, value);
        host::runUntilIdle();
    }

    unsigned panel() const { return notebook.machine.panelValue(); }
};

// ---- a display output's brightness keys

struct OutputCase {
    const char *name;
    uint32_t value;
    bool finer;
    unsigned panelAfter;  // from 512
};

void PrintTo(const OutputCase &row, std::ostream *out)
{
    *out << row.name;
}

const OutputCase outputCases[] = {
    {"UpIsCode18", 0x86, false, 576},
    {"DownIsCode17", 0x87, false, 448},
    {"UpFiner", 0x86, true, 528},
    {"DownFiner", 0x87, true, 496},
    {"OtherCodesDoNothing", 0x80, false, 512},
    {"OnlyTheLowByteCounts", 0x186, false, 576},
};

class DisplayOutput : public PanelAndAdapter, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(DisplayOutput, TakesItsBrightnessKeysAsTheHotkeyDevicesAndReadsNoEc)
{
    const OutputCase &row = GetParam();
    notebook.setPreference("FinerBrightnessControl", row.finer);
    start();
    size_t transactions = notebook.ec.transactions().size();
    notify(output, row.value);
    EXPECT_EQ(panel(), row.panelAfter);
    EXPECT_EQ(notebook.ec.transactions().size(), transactions);
    EXPECT_EQ(log(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Codes, DisplayOutput, ::testing::ValuesIn(outputCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the adapter's change of power source

struct AdapterCase {
    const char *name;
    bool failingAtStart;
    uint64_t onACAtStart;
    bool failing;
    uint64_t onAC;
    unsigned panelAfter;  // from 512, dimming by 2 levels
    Strings lines;
};

void PrintTo(const AdapterCase &row, std::ostream *out)
{
    *out << row.name;
}

const Strings kNoLines;
const Strings kFailedRead = {"Marvane: Failed to read the power source from ADP1"};
const AdapterCase adapterCases[] = {
    {"OnBatteryDims", false, 1, false, 0, 384, kNoLines},
    {"OnAcRaises", false, 0, false, 1, 640, kNoLines},
    {"UnchangedDoesNothing", false, 1, false, 1, 512, kNoLines},
    {"FailingDoesNothing", false, 1, true, 0, 512, kFailedRead},
    {"UnknownAtStartTakesTheFirstAnswer", true, 1, false, 0, 384, kNoLines},
};

class PowerSource : public PanelAndAdapter, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(PowerSource, ActsOnlyWhenPsrAnswersAnewAfterTheAdaptersNotification)
{
    const AdapterCase &row = GetParam();
    notebook.setPreference("DimBacklightOnAC/DC", true);
    notebook.setPreference("DimBrightnessByLevels", 2ULL);
    adapterFirmware.failing = row.failingAtStart;
    adapterFirmware.onAC = row.onACAtStart;
    start();
    EXPECT_EQ(adapterFirmware.reads, 1) << "read once at start";

    adapterFirmware.failing = row.failing;
    adapterFirmware.onAC = row.onAC;
    notify(adapter, 0x80);
    EXPECT_EQ(adapterFirmware.reads, 2);
    EXPECT_EQ(panel(), row.panelAfter);
    EXPECT_EQ(log(), row.lines);

    // The same answer again changes nothing.
    if (!row.failing) {
        unsigned settled = panel();
        notify(adapter, 0x80);
        EXPECT_EQ(panel(), settled);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PowerSource, ::testing::ValuesIn(adapterCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelAndAdapter, AnAdaptersOtherNotificationsReadNoPowerSource)
{
    start();
    notify(adapter, 0x81);
    notify(output, 0x80);
    EXPECT_EQ(adapterFirmware.reads, 1);
}

// ---- one press heard twice

struct Heard {
    bool fromOutput;  // else from the hotkey device
    uint32_t value;
    uint64_t atMs;
};

struct PressCase {
    const char *name;
    std::vector<Heard> notifications;
    unsigned panelAfter;  // from 512
};

void PrintTo(const PressCase &row, std::ostream *out)
{
    *out << row.name;
}

const PressCase pressCases[] = {
    {"UpHotkeyDeviceFirst", {{false, 0x12, 0}, {true, 0x86, 1}}, 576},
    {"UpDisplayOutputFirst", {{true, 0x86, 0}, {false, 0x12, 1}}, 576},
    {"DownHotkeyDeviceFirst", {{false, 0x11, 0}, {true, 0x87, 1}}, 448},
    {"DownDisplayOutputFirst", {{true, 0x87, 0}, {false, 0x11, 1}}, 448},
    {"SecondPressFromBoth", {{false, 0x12, 0}, {true, 0x86, 1}, {false, 0x12, 100}, {true, 0x86, 101}}, 640},
    {"TwoPressesOfOneSource", {{true, 0x86, 0}, {true, 0x86, 100}}, 640},
    {"OppositeDirections", {{true, 0x86, 0}, {false, 0x11, 1}}, 512},
    {"FartherApartThanOnePress", {{false, 0x12, 0}, {true, 0x86, 60}}, 640},
};

class DoubledPress : public PanelAndAdapter, public ::testing::WithParamInterface<PressCase> {};

TEST_P(DoubledPress, StepsOncePerPress)
{
    const PressCase &row = GetParam();
    start();
    uint64_t startMs = host::nowMicros() / 1000;
    for (const Heard &heard : row.notifications) {
        host::advance((startMs + heard.atMs) * 1000 - host::nowMicros());
        if (heard.fromOutput)
            host::notify(output, heard.value);
        else
            notebook.notify(heard.value);
    }
    host::runUntilIdle();
    EXPECT_EQ(panel(), row.panelAfter);
}

INSTANTIATE_TEST_SUITE_P(Presses, DoubledPress, ::testing::ValuesIn(pressCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- finding the devices, and leaving them

TEST_F(PanelAndAdapter, ADeviceWalkedAndPublishedIsHeardOnce)
{
    output->registerService();
    start();
    notify(output, 0x86);
    EXPECT_EQ(panel(), 576u);
}

TEST_F(PanelAndAdapter, ADisplayOutputPublishedAfterStartIsHeard)
{
    start();
    DisplayOutputFirmware laterFirmware;
    IOACPIPlatformDevice *later = host::createAcpiDevice(laterFirmware, {.name = "EDP0", .hardwareId = "", .acpiPath = ""});
    publishedLater.push_back(later);
    later->registerService();
    notify(later, 0x87);
    EXPECT_EQ(panel(), 448u);
    notebook.unload();  // before the firmware goes
}

TEST_F(PanelAndAdapter, ListeningOffHearsNeitherDevice)
{
    notebook.setPreference("ListenToPanelAndACAdapter", false);
    notebook.setPreference("DimBacklightOnAC/DC", true);
    start();
    adapterFirmware.onAC = 0;
    notify(output, 0x86);
    notify(adapter, 0x80);
    EXPECT_EQ(panel(), 512u);
    EXPECT_EQ(adapterFirmware.reads, 0);
}

TEST_F(PanelAndAdapter, NothingIsHeardAfterStop)
{
    notebook.setPreference("DimBacklightOnAC/DC", true);
    start();
    notebook.unload();
    adapterFirmware.onAC = 0;
    notify(output, 0x86);
    notify(adapter, 0x80);
    EXPECT_EQ(adapterFirmware.reads, 1);
    EXPECT_EQ(panel(), 512u);
}

TEST_F(PanelAndAdapter, BeyondEightDevicesEachOneMoreIsLoggedAndLeftAlone)
{
    // With the adapter and DD1F, outputs 0 to 5 fill the eight places; 6 and 7 find none.
    for (int i = 0; i < 8; ++i) {
        moreFirmware.push_back(std::make_unique<DisplayOutputFirmware>());
        std::string name = "OUT" + std::to_string(i);
        moreOutputs.push_back(host::createAcpiDevice(
            *moreFirmware.back(), {.name = name, .hardwareId = "", .acpiPath = "\\_SB.PCI0.PEG0.PEGP." + name}));
    }
    notebook.load();
    Strings failures;
    for (const std::string &line : log())
        if (line.find("Failed to") != std::string::npos)
            failures.push_back(line);
    EXPECT_EQ(failures, (Strings{"Marvane: Failed to listen to OUT6: too many devices",
                                 "Marvane: Failed to listen to OUT7: too many devices"}));
    notify(moreOutputs[7], 0x86);
    EXPECT_EQ(panel(), 512u);
    notify(moreOutputs[5], 0x86);
    EXPECT_EQ(panel(), 576u);
}

TEST_F(PanelAndAdapter, AStartThatFailsLateListensToNothing)
{
    notebook.setPreference("DimBacklightOnAC/DC", true);
    host::failAllocations("IOWorkLoop", 1, 1);  // the driver's, after the hotkey device's own
    notebook.load();
    host::clearAllocationFaults();
    ASSERT_EQ(notebook.driver(), nullptr);
    EXPECT_EQ(adapterFirmware.reads, 0);
    notify(output, 0x86);
    notify(adapter, 0x80);
    EXPECT_EQ(adapterFirmware.reads, 0);
    EXPECT_EQ(panel(), 512u);
}

// A registration that cannot be made is logged, and the rest is still heard. The driver
// hears of the adapter first, as published already, then walks the ACPI plane.
struct RegistrationFault {
    const char *name;
    const char *className;
    int after;  // allocations of that class that succeed first
    Strings lines;
    bool outputHeard;
};

void PrintTo(const RegistrationFault &row, std::ostream *out)
{
    *out << row.name;
}

const RegistrationFault registrationFaults[] = {
    {"Interest", "IOServiceInterestNotifier", 1, {"Marvane: Failed to listen to DD1F"}, false},
    {"PublishRequest", "IOServiceMatchingNotifier", 0, {"Marvane: Failed to listen to ACPI devices published later"}, true},
    {"PlaneWalk", "IORegistryIterator", 0, {"Marvane: Failed to walk the ACPI plane"}, false},
};

class FailedRegistration : public PanelAndAdapter, public ::testing::WithParamInterface<RegistrationFault> {};

TEST_P(FailedRegistration, IsLoggedAndTheRestGoesOn)
{
    const RegistrationFault &row = GetParam();
    notebook.setPreference("DimBacklightOnAC/DC", true);
    host::failAllocations(row.className, 1, row.after);
    notebook.load();
    host::clearAllocationFaults();
    Strings failures;
    for (const std::string &line : log())
        if (line.find("Failed to") != std::string::npos)
            failures.push_back(line);
    EXPECT_EQ(failures, row.lines);

    notify(output, 0x86);
    unsigned afterOutput = row.outputHeard ? 576u : 512u;
    EXPECT_EQ(panel(), afterOutput);
    adapterFirmware.onAC = 0;
    notify(adapter, 0x80);
    EXPECT_LT(panel(), afterOutput) << "the adapter is still heard";
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedRegistration, ::testing::ValuesIn(registrationFaults),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
