// The driver's three contexts on real threads: notifications, the brightness timer and power
// changes, interleaved as the kernel may interleave them. Run under ThreadSanitizer by the
// test command; here it shows no overlapping EC transaction and nothing left alive.
#include "NotebookTest.h"

#include <host/Contexts.h>
#include <host/Registry.h>
#include <host/Services.h>

namespace {

class Threaded : public ::testing::Test {
protected:
    sim::Notebook notebook{host::Mode::Threaded};

    void TearDown() override
    {
        notebook.unload();
        EXPECT_EQ(notebook.objectsAlive(), 0) << host::describeLiveObjects();
        EXPECT_TRUE(notebook.ec.faults().empty()) << notebook.ec.faults().front();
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

} // namespace
