// The driver's start, stop and power handling on the simulated notebook.
#include "NotebookTest.h"

#include <host/Contexts.h>
#include <host/Objects.h>
#include <host/Services.h>
#include <host/WorkLoops.h>

#include <libkern/c++/OSContainers.h>

#include <functional>

namespace {

class Lifecycle : public NotebookTest {
protected:
    std::vector<std::string> evaluations() const
    {
        std::vector<std::string> names;
        for (const sim::AcpiCall &call : notebook.trace.calls())
            if (call.kind == sim::AcpiCall::Kind::Evaluate && call.name != "VPCR" && call.name != "VPCW")
                names.push_back(describe(call));
        return names;
    }

    // Reads of the low event register: one for each hotkey notification the driver acted on.
    size_t eventReads() const
    {
        size_t reads = 0;
        for (const sim::EcTransaction &transaction : notebook.ec.transactions())
            reads += transaction.kind == sim::EcTransaction::Kind::Read && transaction.reg == 16;
        return reads;
    }

    static long alive(const char *className)
    {
        auto byClass = host::liveObjectsByClass();
        auto found = byClass.find(className);
        return found == byClass.end() ? 0 : found->second;
    }

    // A driver started by hand on the notebook's device, outside matching, so that a test can
    // look at it after a failed start. Returns it attached; the caller detaches and releases.
    Marvane *startByHand(bool &started, const std::function<void()> &breakSomething)
    {
        notebook.load();
        notebook.driver()->terminate();
        breakSomething();
        host::clearLog();
        notebook.trace.clear();
        Marvane *driver = OSDynamicCast(Marvane, OSMetaClass::allocClassWithName("Marvane"));
        driver->init(notebook.module().personality("Marvane"));
        driver->attach(notebook.device());
        SInt32 score = 0;
        driver->probe(notebook.device(), &score);
        started = driver->start(notebook.device());
        return driver;
    }
};

TEST_F(Lifecycle, StartedDriverHoldsItsNubTimerAndWorkLoop)
{
    notebook.load();
    Marvane *driver = notebook.driver();
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->keyboardDevice, nullptr);
    EXPECT_EQ(driver->acpiDevice, notebook.device());
    // A loop of its own, not the provider's that other drivers share; the timer is on it.
    ASSERT_NE(driver->workLoop, nullptr);
    EXPECT_NE(driver->workLoop, notebook.device()->getWorkLoop());
    ASSERT_NE(driver->brightnessTimer, nullptr);
    EXPECT_EQ(driver->brightnessTimer->getWorkLoop(), driver->workLoop);
    EXPECT_FALSE(host::timerArmed(driver->brightnessTimer));
    EXPECT_EQ(alive("VeVovoRORovirizu"), 1);  // the keyboard was matched onto the nub
    host::PowerRecord power = host::powerRecord(driver);
    EXPECT_EQ(power.calls, (std::vector<std::string>{"PMinit", "registerPowerDriver(2)", "joinPMtree"}));
    ASSERT_EQ(power.stateCount, 2u);
    const IOPMPowerState &off = power.states[0], &on = power.states[1];
    EXPECT_EQ(off.version, 1u);
    EXPECT_EQ(off.capabilityFlags + off.outputPowerCharacter + off.inputPowerRequirement, 0u);
    EXPECT_EQ(on.version, 1u);
    EXPECT_EQ(on.capabilityFlags, 0x8000u);
    EXPECT_EQ(on.outputPowerCharacter, 2u);
    EXPECT_EQ(on.inputPowerRequirement, 2u);
    EXPECT_EQ(on.staticPower + on.powerToAttain + on.timeToAttain + on.settleUpTime + on.powerDomainBudget, 0u);
}

TEST_F(Lifecycle, NullProviderFailsBeforeAnythingIsMade)
{
    Marvane *driver = OSDynamicCast(Marvane, OSMetaClass::allocClassWithName("Marvane"));
    ASSERT_TRUE(driver->init(nullptr));
    EXPECT_FALSE(driver->start(nullptr));
    ASSERT_EQ(log().size(), 2u);
    EXPECT_EQ(log()[1], "Marvane: Error loading kext");
    EXPECT_EQ(driver->keyboardDevice, nullptr);
    EXPECT_EQ(alive("VeVovoRORovirizuDevice"), 0);
    driver->release();
}

// A nub that cannot be made or attached. The kernel's operator new returns null when memory is
// short: the driver must see it, in an optimised build too, where the compiler drops a test of
// new's result unless told not to.
struct NubFault {
    const char *name;
    void (*breakNub)();
};

void PrintTo(const NubFault &row, std::ostream *out)
{
    *out << row.name;
}

class FailedNub : public Lifecycle, public ::testing::WithParamInterface<NubFault> {};

TEST_P(FailedNub, StartFailsBeforePowerManagement)
{
    bool started = true;
    Marvane *driver = startByHand(started, GetParam().breakNub);
    host::failAttach("VeVovoRORovirizuDevice", false);
    EXPECT_FALSE(started);
    EXPECT_EQ(log().back(), "Marvane: Error creating keyboardDevice");
    EXPECT_EQ(driver->keyboardDevice, nullptr);
    EXPECT_TRUE(host::powerRecord(driver).calls.empty());
    EXPECT_EQ(alive("VeVovoRORovirizuDevice"), 0);
    driver->detach(notebook.device());
    driver->release();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedNub,
    ::testing::Values(NubFault{"Allocation", [] { host::failAllocations("VeVovoRORovirizuDevice"); }},
                      NubFault{"Attach", [] { host::failAttach("VeVovoRORovirizuDevice"); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lifecycle, WithoutAWorkLoopStartUndoesEverythingSilently)
{
    bool started = true;
    Marvane *driver = startByHand(started, [] { host::failAllocations("IOWorkLoop"); });
    EXPECT_FALSE(started);
    EXPECT_EQ(log().size(), 1u);  // the banner alone
    EXPECT_EQ(driver->keyboardDevice, nullptr);
    EXPECT_EQ(driver->brightnessTimer, nullptr);
    EXPECT_EQ(driver->workLoop, nullptr);
    EXPECT_EQ(host::powerRecord(driver).calls.back(), "PMstop");
    // The nub left the registry with the keyboard matched on it.
    EXPECT_EQ(alive("VeVovoRORovirizuDevice"), 0);
    EXPECT_EQ(alive("VeVovoRORovirizu"), 0);
    driver->detach(notebook.device());
    driver->release();
}

struct ModelCase {
    const char *name;
    enum { Absent, Returns, Fails } gnbm;
    uint64_t series;
    std::vector<std::string> modelLines;
    int notebookModel;
    bool hotKeyModeApplied;
};

void PrintTo(const ModelCase &row, std::ostream *out)
{
    *out << row.name;
}

class NotebookModel : public Lifecycle, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(NotebookModel, StartLearnsTheSeriesFromGnbm)
{
    const ModelCase &row = GetParam();
    if (row.gnbm == ModelCase::Absent)
        notebook.firmware.setPresent("GNBM", false);
    if (row.gnbm == ModelCase::Fails)
        notebook.faults.failAlways("GNBM");
    notebook.firmware.setSeries(row.series);
    notebook.load();
    std::vector<std::string> modelLines;
    for (const std::string &line : log())
        if (line.find("Notebook model") != std::string::npos)
            modelLines.push_back(line);
    EXPECT_EQ(modelLines, row.modelLines);
    EXPECT_EQ(notebook.driver()->notebookModel, row.notebookModel);
    bool sals = false;
    for (const std::string &call : evaluations())
        sals |= call.rfind("eval SALS(0xf)", 0) == 0;
    EXPECT_EQ(sals, row.hotKeyModeApplied);
}

INSTANTIATE_TEST_SUITE_P(
    Series, NotebookModel,
    ::testing::Values(
        ModelCase{"Absent", ModelCase::Absent, 0, {}, 0, true},
        ModelCase{"Series0", ModelCase::Returns, 0, {"Marvane: Notebook model is Lenovo Series Gxxx/Zxxx."}, 0, true},
        ModelCase{"Series1", ModelCase::Returns, 1, {"Marvane: Notebook model is Lenovo Series Gxx/Zxx."}, 1, false},
        ModelCase{"Series2", ModelCase::Returns, 2, {"Marvane: Notebook model is Lenovo Series Txx."}, 2, false},
        ModelCase{"Unknown", ModelCase::Returns, 5,
                  {"Marvane: Notebook model is Unknown Lenovo series, assuming Zxx/Gxx."}, 0, true},
        ModelCase{"Fails", ModelCase::Fails, 1, {"Marvane: Failed to get the Notebook model"}, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lifecycle, ConfigMethodsAreEvaluatedOnlyWhenPresent)
{
    notebook.firmware.setPresent("CFG", false);
    notebook.load();
    std::vector<std::string> config;
    for (const sim::AcpiCall &call : notebook.trace.calls())
        if (call.name == "_CFG" || call.name == "CFG")
            config.push_back(describe(call));
    EXPECT_EQ(config, (std::vector<std::string>{"validate _CFG present", "eval _CFG() status 0x0 result 0x0",
                                                "validate CFG absent"}));
}

struct BootCase {
    const char *name;
    std::vector<const char *> preferences;  // booleans set true
    uint64_t series;
    std::vector<std::string> evaluations;
};

void PrintTo(const BootCase &row, std::ostream *out)
{
    *out << row.name;
}

class BootSettings : public Lifecycle, public ::testing::WithParamInterface<BootCase> {};

TEST_P(BootSettings, PreferencesDecideWhatStartApplies)
{
    const BootCase &row = GetParam();
    for (const char *key : row.preferences)
        notebook.setPreference(key, true);
    notebook.firmware.setSeries(row.series);
    notebook.firmware.setPresent("SBCM", true);
    notebook.load();
    std::vector<std::string> calls;
    for (const std::string &call : evaluations())
        if (call.rfind("eval SBTD", 0) == 0 || call.rfind("eval SWFD", 0) == 0 || call.rfind("eval SBCM", 0) == 0 ||
            call.rfind("eval SALS", 0) == 0)
            calls.push_back(call.substr(5, call.find(')') - 4));
    EXPECT_EQ(calls, row.evaluations);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, BootSettings,
    ::testing::Values(
        BootCase{"Defaults", {}, 0, {"SBTD(0x1)", "SWFD(0x1)", "SBCM(0x0)", "SALS(0xf)"}},
        BootCase{"BluetoothOff", {"DisableBluetoothAtBoot"}, 0, {"SBTD(0x0)", "SWFD(0x1)", "SBCM(0x0)", "SALS(0xf)"}},
        BootCase{"WiFiOff", {"DisableWiFiAtBoot"}, 0, {"SBTD(0x1)", "SWFD(0x0)", "SBCM(0x0)", "SALS(0xf)"}},
        BootCase{"Conservation", {"BatteryCModeAtBoot"}, 0, {"SBTD(0x1)", "SWFD(0x1)", "SBCM(0x1)", "SALS(0xf)"}},
        BootCase{"FnKeysSeries0", {"MakeFnKeysAsFunction"}, 0, {"SBTD(0x1)", "SWFD(0x1)", "SBCM(0x0)", "SALS(0xe)"}},
        BootCase{"FnKeysSeries1", {"MakeFnKeysAsFunction"}, 1, {"SBTD(0x1)", "SWFD(0x1)", "SBCM(0x0)"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lifecycle, ConservationAtBootSetsTheDriversState)
{
    notebook.setPreference("BatteryCModeAtBoot", true);
    notebook.load();
    EXPECT_EQ(notebook.driver()->batteryConservationMode, 1);
    EXPECT_TRUE(notebook.firmware.conservation());
}

TEST_F(Lifecycle, StopTakesTheTimerAwayBeforeThePendingFiringRuns)
{
    notebook.load();
    Marvane *driver = notebook.driver();
    uint32_t code = 0x11;
    driver->message(kIOACPIMessageDeviceNotification, notebook.device(), &code);
    ASSERT_TRUE(host::timerArmed(driver->brightnessTimer));
    host::clearLog();
    driver->retain();
    driver->terminate();
    EXPECT_EQ(driver->brightnessTimer, nullptr);
    EXPECT_EQ(driver->keyboardDevice, nullptr);
    EXPECT_EQ(driver->workLoop, nullptr);
    EXPECT_EQ(host::powerRecord(driver).calls.back(), "PMstop");
    driver->release();
    host::runUntilIdle();
    EXPECT_TRUE(log().empty());  // no firing after stop: no panel read, no line
}

// A driver whose start failed, and one that has stopped, answer a hotkey with an error and
// do nothing.
TEST_F(Lifecycle, ADriverThatIsNotRunningRefusesNotifications)
{
    uint32_t hotkey = 0x80;
    notebook.ec.pin(26, 0x20);
    bool started = true;
    Marvane *failed = startByHand(started, [] { host::failAllocations("IOWorkLoop"); });
    ASSERT_FALSE(started);
    EXPECT_EQ(failed->message(kIOACPIMessageDeviceNotification, notebook.device(), &hotkey), kIOReturnError);
    EXPECT_EQ(eventReads(), 0u);
    EXPECT_EQ(log().size(), 1u);  // the banner alone
    failed->detach(notebook.device());
    failed->release();

    notebook.unload();
    notebook.load();
    Marvane *stopped = notebook.driver();
    stopped->retain();
    stopped->terminate();
    size_t readsBefore = eventReads();
    host::clearLog();
    EXPECT_EQ(stopped->message(kIOACPIMessageDeviceNotification, notebook.device(), &hotkey), kIOReturnError);
    stopped->release();

    EXPECT_EQ(eventReads(), readsBefore);
    EXPECT_TRUE(log().empty());
}

// A second client of the hotkey device, messaged right after the driver. Once the driver has
// answered the first notification, it hands the driver another, as the provider would, and
// notes whether stop was under way then and what the driver answered.
class SecondNotifier : public IOService {
    OSDeclareDefaultStructors(SecondNotifier)

public:
    IOReturn message(UInt32 type, IOService *provider, void *argument) override
    {
        if (type != kIOACPIMessageDeviceNotification || sent)
            return kIOReturnSuccess;
        sent = true;
        duringStop = !host::isStarted(driver) && notebook->logLinesAtStop() < 0;
        answer = driver->message(type, provider, argument);
        return kIOReturnSuccess;
    }

    Marvane *driver;
    const sim::Notebook *notebook;
    bool sent = false;
    bool duringStop = false;
    IOReturn answer = kIOReturnSuccess;
};

OSDefineMetaClassAndStructors(SecondNotifier, IOService)

TEST_F(Lifecycle, StopFinishesTheNotificationUnderWayAndRefusesTheNextOne)
{
    Marvane &driver = loadQuietly();
    IOACPIPlatformDevice *device = notebook.device();
    auto *second = new SecondNotifier;
    driver.retain();  // for the second notification, whatever the unload has done by then
    second->driver = &driver;
    second->notebook = &notebook;
    ASSERT_TRUE(second->init());
    ASSERT_TRUE(second->attach(device));
    // Every notification finds the radio key pressed, so each one that runs switches both radios.
    notebook.ec.pin(26, 0x20);

    notebook.notify(0x80);
    host::advance(150);
    ASSERT_EQ(eventReads(), 1u) << "the first notification is under way";
    ASSERT_FALSE(second->sent) << "and has not finished";
    notebook.unloadAtOnce();

    // The first finished, radios and all, before stop went on; the second came while stop
    // waited for it, was refused and touched nothing.
    EXPECT_EQ(log(), (std::vector<std::string>{"Marvane: Bluetooth Disabled (0x0)", "Marvane: WiFi Disabled (0x0)"}));
    EXPECT_EQ(notebook.logLinesAtStop(), 2);
    EXPECT_TRUE(second->duringStop);
    EXPECT_EQ(second->answer, kIOReturnError);
    EXPECT_EQ(eventReads(), 1u);

    second->detach(device);
    second->release();
    driver.release();
}

TEST_F(Lifecycle, PowerStateOffDoesNothing)
{
    Marvane &driver = loadQuietly();
    driver.fanMode = 2;
    uint64_t start = host::nowMicros();
    EXPECT_EQ(driver.setPowerState(0, &driver), kIOPMAckImplied);
    EXPECT_EQ(host::nowMicros(), start);
    EXPECT_EQ(driver.fanMode, 2);
}

TEST_F(Lifecycle, PowerStateOnReannouncesTheKeyboardAndResetsTheFanCycle)
{
    Marvane &driver = loadQuietly();
    driver.fanMode = 2;
    IOService *keyboard = host::clientsOf(driver.keyboardDevice).at(0);
    keyboard->setProperty("Product", "Keyboard");
    uint64_t start = host::nowMicros();
    host::requestPowerState(&driver, 1);
    host::runUntilIdle();
    EXPECT_EQ(host::nowMicros() - start, 1000000u);
    EXPECT_EQ(driver.fanMode, 1);
    OSString *product = OSDynamicCast(OSString, keyboard->getProperty("Product"));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->getCStringNoCopy(), "Zu Rizu Zadiveda (Lenovo)");
}

} // namespace
