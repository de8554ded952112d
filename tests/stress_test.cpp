// The driver's three contexts on real threads: notifications, the brightness timer and power
// changes, interleaved as the kernel may interleave them, and the driver unloaded while they
// still run. Run under ThreadSanitizer and AddressSanitizer by the test command; here it
// shows no overlapping EC transaction, nothing left alive and nothing done after stop.
#include "NotebookTest.h"

#include <host/AcpiDevice.h>
#include <host/Contexts.h>
#include <host/Log.h>
#include <host/Registry.h>
#include <host/Services.h>

#include <cstdlib>

namespace {

// A display output and an AC adapter, each on its own notification thread beside the hotkey
// device's. Every _PSR read fails and logs, so that an adapter notification acted on after
// stop would show in the log.
class PanelAndAdapterFirmware : public host::AcpiFirmware {
public:
    explicit PanelAndAdapterFirmware(const char *object) : object_(object) {}
    bool hasObject(const std::string &name) override { return name == object_; }
    int evaluate(const std::string &, const std::vector<host::AcpiArgument> &, uint64_t &) override
    {
        return host::kAcpiError;
    }

private:
    std::string object_;
};

class Threaded : public ::testing::Test {
protected:
    sim::Notebook notebook{host::Mode::Threaded};
    PanelAndAdapterFirmware outputFirmware{"_BCM"}, adapterFirmware{"_PSR"};
    // Made before the driver is loaded, so gone only after the leak check.
    std::vector<IOACPIPlatformDevice *> panelAndAdapter;

    void TearDown() override
    {
        notebook.unload();
        EXPECT_EQ(notebook.objectsAlive(), 0) << host::describeLiveObjects();
        EXPECT_TRUE(notebook.ec.faults().empty()) << notebook.ec.faults().front();
        for (IOACPIPlatformDevice *device : panelAndAdapter)
            host::destroyAcpiDevice(device);
        host::resetContexts();
    }
};

TEST_F(Threaded, NotificationsTimerAndPowerChangesInterleaveSafely)
{
    notebook.setPreference("DimBacklightOnAC/DC", true);
    notebook.setPreference("DimBrightnessByLevels", 3ULL);
    notebook.setPreference("DualFunctionKeysConfig", 7ULL);
    notebook.load();
    Marvane *driver = notebook.driver();
    ASSERT_NE(driver, nullptr);
    host::clearPathLookups();

    // Codes and event words in a fixed rotation: brightness keys, power-source changes and
    // every hotkey, so that bursts, panel reads, EC steps and key codes overlap.
    const uint32_t codes[] = {0x11, 0x12, 0x57, 0x58, 0x80, 0x80, 0x80, 0x80, 0x12, 0x58};
    const uint16_t events[] = {0x2000, 0x0020, 0x0800, 0x0012, 0x0004 | 0x0010};
    unsigned eventIndex = 0;
    for (unsigned round = 0; round < 300; ++round) {
        uint32_t code = codes[round % std::size(codes)];
        if (code == 0x80)
            notebook.ec.raiseEvents(events[eventIndex++ % std::size(events)]);
        notebook.notify(code);
        if (round % 25 == 0)
            host::requestPowerState(driver, round % 50 == 0 ? 1 : 0);
    }
    host::runUntilIdle();
    EXPECT_FALSE(notebook.ec.transactions().empty());

    // Each panel read looks up the integrated GPU, then its display: two reads at once would
    // interleave their look-ups.
    const std::vector<std::string> &lookups = host::pathLookups();
    ASSERT_GT(lookups.size(), 100u);
    ASSERT_EQ(lookups.size() % 2, 0u);
    for (size_t i = 0; i < lookups.size(); i += 2) {
        ASSERT_EQ(lookups[i], "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/GFX0@2") << i;
        ASSERT_EQ(lookups[i + 1], lookups[i] + "/AppleIntelFramebuffer@0/display0/AppleBacklightDisplay") << i;
    }
}

// MARVANE_STRESS_ROUNDS runs more rounds, for a longer soak than the test command's.
unsigned stressRounds(unsigned rounds)
{
    const char *wanted = std::getenv("MARVANE_STRESS_ROUNDS");
    return wanted && std::atoi(wanted) > 0 ? static_cast<unsigned>(std::atoi(wanted)) : rounds;
}

TEST_F(Threaded, UnloadWhileNotificationsKeepArrivingDoesNothingAfterStop)
{
    notebook.setPreference("DimBacklightOnAC/DC", true);
    notebook.setPreference("DimBrightnessByLevels", 3ULL);
    notebook.setPreference("DualFunctionKeysConfig", 7ULL);
    // Brightness and power-source codes, which arm the timer at once or 100 ms on, and codes
    // that make the driver read the EC, which by then holds one more event bit.
    const uint32_t codes[] = {0x11, 0x80, 0x57, 0x12, 0x42, 0x58, 0x111, 0x80};
    const unsigned rounds = stressRounds(200);
    for (unsigned round = 0; round < rounds; ++round) {
        notebook.load();
        Marvane *driver = notebook.driver();
        ASSERT_NE(driver, nullptr) << "round " << round;
        host::clearLog();
        host::requestPowerState(driver, 1);
        // A different number each round, so that the unload meets the notifications at a
        // different point of their work.
        for (unsigned i = 0; i < 16 + round % 16; ++i) {
            notebook.ec.raiseEvents(static_cast<uint16_t>(1u << ((round + i) % 16)));
            notebook.notify(codes[i % std::size(codes)]);
        }
        notebook.unloadAtOnce();

        ASSERT_EQ(notebook.objectsAlive(), 0) << "round " << round << ": " << host::describeLiveObjects();
        ASSERT_GE(notebook.logLinesAtStop(), 0) << "round " << round;
        std::vector<std::string> lines = host::logLines();
        size_t atStop = static_cast<size_t>(notebook.logLinesAtStop());
        ASSERT_EQ(lines.size(), atStop) << "round " << round << ", logged after stop: "
                                        << (lines.size() > atStop ? lines[atStop] : "");
    }
}

TEST_F(Threaded, UnloadDuringABurstOfPanelAndAdapterNotificationsDoesNothingAfterStop)
{
    IOACPIPlatformDevice *output =
        host::createAcpiDevice(outputFirmware, {.name = "DD1F", .hardwareId = "", .acpiPath = "\\_SB.PCI0.GFX0.DD1F"});
    IOACPIPlatformDevice *adapter =
        host::createAcpiDevice(adapterFirmware, {.name = "ADP1", .hardwareId = "ACPI0003", .acpiPath = "\\_SB.ADP1"});
    panelAndAdapter = {output, adapter};
    notebook.setPreference("DimBacklightOnAC/DC", true);
    const unsigned rounds = stressRounds(100);
    for (unsigned round = 0; round < rounds; ++round) {
        notebook.load();
        ASSERT_NE(notebook.driver(), nullptr) << "round " << round;
        host::clearLog();
        for (unsigned i = 0; i < 16 + round % 16; ++i) {
            host::notify(output, i % 2 ? 0x86 : 0x87);
            notebook.notify(i % 2 ? 0x12 : 0x11);
            if (i % 4 == 0)
                host::notify(adapter, 0x80);
        }
        notebook.unloadAtOnce();
        // What is still queued for the devices runs with no driver to hear it. A delivery under
        // way holds each interest it walks past until its turn has passed, as the kernel's
        // does, so an interest that stop removed may outlive the unload by that turn.
        host::runUntilIdle();

        ASSERT_EQ(notebook.objectsAlive(), 0) << "round " << round << ": " << host::describeLiveObjects();
        std::vector<std::string> lines = host::logLines();
        size_t atStop = static_cast<size_t>(notebook.logLinesAtStop());
        ASSERT_EQ(lines.size(), atStop) << "round " << round << ", logged after stop: "
                                        << (lines.size() > atStop ? lines[atStop] : "");
    }
}

} // namespace
