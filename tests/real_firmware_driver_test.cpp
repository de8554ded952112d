// The driver on real notebooks' firmware: its start, hotkeys and diagnostic dump run through
// each notebook's own AML under acpiexec, over the EC model.
#include "real_firmware_dumps.h"

#include "Marvane.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/scenario/OwnTables.h"
#include "sim/machine/Notebook.h"
#include "sim/profiles/Profile.h"

#include <host/Contexts.h>
#include <host/Log.h>
#include <host/Objects.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using realfw::kIdeapad330;
using realfw::kZ580;

// What the Z580's EC does with the battery command of its SBMC, which no table shows; the
// profile says why.
void addZ580EcFirmware(sim::EmbeddedController &ec) {
    for (const sim::EcStatusCommand &command : sim::loadProfile(realfw::kZ580Profile).statusCommands)
        ec.addStatusCommand(command);
}

// What both notebooks' EC query methods notify the VPC device of (the harness's tests show it).
constexpr uint32_t kHotkeyNotification = 0x80;

// One interpreter per dump for the whole test program, as starting one costs a few hundred
// milliseconds; every test boots a notebook of its own on it.
std::map<std::string, std::unique_ptr<sim::AcpiExecFirmware>> &loadedTables() {
    static std::map<std::string, std::unique_ptr<sim::AcpiExecFirmware>> all;
    return all;
}

sim::AcpiExecFirmware &tablesOf(const std::string &dump) {
    auto &tables = loadedTables()[dump];
    if (!tables)
        tables = std::make_unique<sim::AcpiExecFirmware>(realfw::kFirmwareDir / dump);
    return *tables;
}

class TablesCleanup : public testing::Environment {
public:
    void TearDown() override { loadedTables().clear(); }
};
const testing::Environment *const kCleanup = testing::AddGlobalTestEnvironment(new TablesCleanup);

class RealFirmwareDriver : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        freshNotebook();
    }

    void TearDown() override {
        if (!notebook_)
            return;
        notebook_->unload();
        EXPECT_EQ(notebook_->objectsAlive(), 0) << host::describeLiveObjects();
        EXPECT_TRUE(notebook_->ec.faults().empty()) << notebook_->ec.faults().front();
        notebook_.reset();
    }

    void freshNotebook() {
        notebook_.reset();
        notebook_ = sim::notebookOnTables(tablesOf(GetParam()));
        sim::EmbeddedController &ec = notebook_->ec;
        // A running notebook: both radios and the touchpad on.
        for (uint8_t state : {20, 22, 27})
            ec.setReg(state, 1);
        if (z580())
            addZ580EcFirmware(ec);
    }

    bool z580() const { return GetParam() == kZ580; }
    sim::Notebook &notebook() { return *notebook_; }
    Marvane &driver() { return *notebook_->driver(); }

    // Loads the driver; answers what it logged, and forgets it.
    std::vector<std::string> boot() {
        notebook().load();
        EXPECT_NE(notebook().driver(), nullptr);
        return takeLog();
    }
    // A hotkey: the EC raises the events and the firmware notifies the device.
    std::vector<std::string> press(uint16_t events) {
        notebook().ec.raiseEvents(events);
        notebook().notify(kHotkeyNotification);
        host::runUntilIdle();
        return takeLog();
    }
    static std::vector<std::string> takeLog() {
        std::vector<std::string> lines = host::logLines();
        host::clearLog();
        return lines;
    }

    std::vector<std::string> ecWrites() const {
        std::vector<std::string> writes;
        for (const sim::EcTransaction &transaction : notebook_->ec.transactions())
            if (transaction.kind == sim::EcTransaction::Kind::Write)
                writes.push_back(describe(transaction));
        return writes;
    }
    bool evaluated(const std::string &call) const {
        std::vector<std::string> calls = notebook_->trace.texts();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // GBMD as the notebook's AML answers it now, bypassing the driver.
    uint64_t gbmd() {
        uint64_t mode = 0;
        EXPECT_EQ(notebook().faults.evaluate("GBMD", {}, mode), host::kAcpiSuccess);
        return mode;
    }

private:
    std::unique_ptr<sim::Notebook> notebook_;
};

// Neither notebook has GNBM, SBTD, SWFD or SBCM. The Z580's SBMC returns no value, and the
// kernel's integer evaluation fails for a result that is no integer: its command reaches the
// EC, yet the driver reports a failure.
TEST_P(RealFirmwareDriver, BootTakesTheSeries0PathThroughTheNotebooksOwnMethods) {
    std::vector<std::string> expected{
        "Marvane v1.2 - Fn hotkeys for Lenovo notebooks",
        "Marvane: Bluetooth device On (0x1)",
        "Marvane: WiFi device On (0x1)",
        "Marvane: Lenovo Toggle for Battery conservation mode...",
        z580() ? "Marvane: Failed to enable battery conservation mode" : "Marvane: Battery conservation mode Disabled",
        "Marvane: Hotkey mode Disabled (0x0)",
    };
    EXPECT_EQ(boot(), expected) << "no time-out, and no model line without GNBM";
    EXPECT_TRUE(evaluated("validate GNBM absent"));
    EXPECT_EQ(driver().notebookModel, 0);
    EXPECT_EQ(ecWrites(), (std::vector<std::string>{"write 23 0x1", "write 21 0x1"}));
    EXPECT_TRUE(evaluated(std::string("eval SBMC(0x5) status ") + (z580() ? "0xe00002c2" : "0x0") + " result 0x0"));
    EXPECT_TRUE(evaluated("eval SALS(0xf) status 0x0 result 0x0"));
    EXPECT_EQ(gbmd() & 0x20, 0u);
}

TEST_P(RealFirmwareDriver, BootSettingsFromThePreferencesReachTheNotebook) {
    for (const char *key : {"DisableBluetoothAtBoot", "DisableWiFiAtBoot", "BatteryCModeAtBoot", "MakeFnKeysAsFunction"})
        notebook().setPreference(key, true);
    std::vector<std::string> expected{
        "Marvane v1.2 - Fn hotkeys for Lenovo notebooks",
        "Marvane: Bluetooth device Off (0x0)",
        "Marvane: WiFi device Off (0x0)",
        "Marvane: Lenovo Toggle for Battery conservation mode...",
        z580() ? "Marvane: Failed to enable battery conservation mode" : "Marvane: Battery conservation mode Enabled",
        "Marvane: Hotkey mode Enabled (0x0)",
    };
    EXPECT_EQ(boot(), expected);
    EXPECT_EQ(ecWrites(), (std::vector<std::string>{"write 23 0x0", "write 21 0x0"}));
    EXPECT_EQ(notebook().ec.reg(22), 0);
    EXPECT_EQ(notebook().ec.reg(20), 0);
    EXPECT_TRUE(evaluated("eval SALS(0xe) status 0x0 result 0x0"));
    EXPECT_EQ(gbmd() & 0x20, 0x20u) << "SBMC(3) turned conservation on";
}

// Flag 2 of DualFunctionKeysConfig: the battery key asks GBMD for the state, then toggles it.
TEST_P(RealFirmwareDriver, BatteryKeyTogglesThroughSbmcAndGbmdFollowsOnTheNextKey) {
    notebook().setPreference("DualFunctionKeysConfig", 2ull);
    boot();
    // GBMD's other bits are what each notebook's EC memory shows.
    const std::string off = z580() ? "0x10000000" : "0x10040200";
    const std::string on = z580() ? "0x10000020" : "0x10040020";
    const std::string failed = "Marvane: Failed to enable battery conservation mode";
    EXPECT_EQ(press(0x0004), (std::vector<std::string>{
                                 "Marvane: Current battery conservation mode State Disabled (Status " + off +
                                     "), State found Disabled",
                                 "Marvane: Lenovo Toggle for Battery conservation mode...",
                                 z580() ? failed : "Marvane: Battery conservation mode Enabled",
                             }));
    EXPECT_EQ(driver().batteryConservationMode, 1);
    EXPECT_EQ(press(0x0004), (std::vector<std::string>{
                                 "Marvane: Current battery conservation mode State Enabled (Status " + on +
                                     "), State found Enabled",
                                 "Marvane: Lenovo Toggle for Battery conservation mode...",
                                 z580() ? failed : "Marvane: Battery conservation mode Disabled",
                             }));
    EXPECT_EQ(driver().batteryConservationMode, 0);
    EXPECT_EQ(press(0x0004).front(), "Marvane: Current battery conservation mode State Disabled (Status " + off +
                                         "), State found Disabled");
}

// Flag 1: the touchpad key that turns the touchpad on also toggles the hotkey mode.
TEST_P(RealFirmwareDriver, TouchpadKeySwitchesTheTouchpadAndTogglesTheHotkeyModeThroughSals) {
    notebook().setPreference("DualFunctionKeysConfig", 1ull);
    boot();
    EXPECT_EQ(press(0x0020), std::vector<std::string>{"Marvane: Touchpad Status Enabled (1)"});
    EXPECT_EQ(notebook().ec.reg(28), 0);
    EXPECT_EQ(notebook().ec.reg(27), 0);
    notebook().trace.clear();
    EXPECT_EQ(press(0x0020),
              (std::vector<std::string>{"Marvane: Touchpad Status Disabled (0)", "Marvane: Hotkey mode Enabled (0x0)"}));
    EXPECT_EQ(notebook().ec.reg(27), 1);
    EXPECT_TRUE(evaluated("eval SALS(0xe) status 0x0 result 0x0"));
}

TEST_P(RealFirmwareDriver, RadioKeySwitchesEachRadioToTheOppositeThroughEcRegisters) {
    boot();
    EXPECT_EQ(press(0x2000),
              (std::vector<std::string>{"Marvane: Bluetooth device Off (0x0)", "Marvane: WiFi device Off (0x0)"}));
    EXPECT_EQ(notebook().ec.reg(22), 0);
    EXPECT_EQ(notebook().ec.reg(20), 0);
    notebook().ec.setReg(22, 0);
    notebook().ec.setReg(20, 1);
    EXPECT_EQ(press(0x2000),
              (std::vector<std::string>{"Marvane: Bluetooth device On (0x1)", "Marvane: WiFi device Off (0x0)"}));
    EXPECT_EQ(ecWrites().back(), "write 21 0x0");
}

TEST_P(RealFirmwareDriver, DiagnosticDumpReadsEveryRegisterThroughTheNotebooksVpcMethods) {
    boot();
    const std::map<uint8_t, uint8_t> registers{{22, 1}, {20, 0}, {27, 1}, {29, 1}, {31, 0},
                                               {24, 1}, {43, 2}, {17, 0x0f}, {18, 0x08}};
    for (const auto &[reg, value] : registers)
        notebook().ec.setReg(reg, value);
    // Each poll is one more run of the notebook's VPCR.
    notebook().ec.setBusyPolls(2);
    driver().checkStatusForAll();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
                             "Marvane: Bluetooth status On (0x1)",
                             "Marvane: WiFi status Off (0x0)",
                             "Marvane: Touchpad status On (0x1)",
                             "Marvane: Camera status On (0x1)",
                             "Marvane: 3G status Off (0x0)",
                             "Marvane: Backlight status On (0x1)",
                             "Marvane: Fan Mode 0x2",
                             "Marvane: Brightness max 0xf",
                             "Marvane: Brightness now 0x8",
                         }));
}

// The interpreter outlives each notebook: the next one starts from the tables' initialisation,
// not from what the last one left in EC memory.
TEST_P(RealFirmwareDriver, EachNotebookOnTheTablesStartsAfresh) {
    uint64_t fresh = gbmd();
    for (unsigned r = 0; r < 256; ++r)
        notebook().ec.setReg(static_cast<uint8_t>(r), 0xff);
    ASSERT_NE(gbmd(), fresh);

    freshNotebook();
    EXPECT_EQ(gbmd(), fresh);
    // The 330's register 0xa3 holds the adapter's bit 0x80, set as on AC power; with macOS's _OSI
    // answers neither writes its OS flags there (see RealFirmwareStart), so the rest is 0.
    const std::map<std::string, std::pair<uint8_t, uint8_t>> initialised{{kIdeapad330, {0xa3, 0x80}},
                                                                          {kZ580, {0x41, 0x00}}};
    auto [reg, value] = initialised.at(GetParam());
    EXPECT_EQ(notebook().ec.reg(reg), value);
    EXPECT_EQ(boot().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwareDriver, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return realfw::shortName(info.param); });

} // namespace
