// Scenario scripts: each command's syntax and mistakes, and what each does to the notebook.
#include "SimulatorRun.h"

#include "sim/scenario/Commands.h"
#include "sim/scenario/Runner.h"

#include <host/Contexts.h>
#include <host/Log.h>
#include <host/Registry.h>

#include <libkern/c++/OSContainers.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What follows the name of a key that the driver's Preferences lack.
const std::string kKeyList =
    " (the keys are DisableBluetoothAtBoot, DisableWiFiAtBoot, BatteryCModeAtBoot, DimBacklightOnAC/DC, "
    "FinerBrightnessControl, MakeFnKeysAsFunction, ListenToPanelAndACAdapter, DimBrightnessByLevels, "
    "DimBrightnessThreshold, DualFunctionKeysConfig)";

std::string parseError(const std::string &line)
{
    try {
        sim::parseStep(line, {"s.txt", 7});
    } catch (const sim::SourceError &error) {
        return error.what();
    }
    return "";
}

TEST(ScenarioSyntax, MistakesNameFileLineAndWhat)
{
    struct Row {
        const char *line;
        const char *error;
    };
    const Row rows[] = {
        {"frobnicate", "unknown command \"frobnicate\""},
        {"load now", "usage: load"},
        {"notify", "usage: notify VALUE"},
        {"notify 0x1ffffffff", "notification value 0x1ffffffff is more than 4294967295"},
        {"notify twelve", "notification value \"twelve\" is not a number (decimal, or hexadecimal after 0x)"},
        {"press", "usage: press NAME ..."},
        {"press radio volume-up", "no key \"volume-up\" (the keys are radio, touchpad, fan, conservation, "
                                  "brightness-down, brightness-up, brightness, mirror, power-ac, power-battery)"},
        {"event 0x10000", "event word 0x10000 is more than 65535"},
        {"key", "usage: key CODE"},
        {"key 2147483648", "key code 2147483648 is out of range (-2147483648 to 2147483647)"},
        {"key -2147483649", "key code -2147483649 is out of range (-2147483648 to 2147483647)"},
        {"key down", "key code \"down\" is not a number (decimal, or hexadecimal after 0x)"},
        {"ec 256 1", "EC register 256 is more than 255"},
        {"ec 20", "usage: ec REG VALUE"},
        {"pin 20 0x100", "EC value 0x100 is more than 255"},
        {"unpin", "usage: unpin REG"},
        {"ec-busy forever", "poll count \"forever\" is not a number (decimal, or hexadecimal after 0x)"},
        {"method SWFX absent", "no firmware method \"SWFX\" (the notebook has VPCR, VPCW, _CFG, CFG, GNBM, SWFD, "
                               "SBTD, SBCM, SBMC, GBMD, SALS, SFCM)"},
        {"method VPCR absent", "VPCR is always present: the EC is reached only through it"},
        {"method SBCM broken", "usage: method NAME present|absent|fail|returns VALUE"},
        {"method SBCM returns", "usage: method NAME returns VALUE"},
        {"fault GNBM before 2", "usage: fault NAME after N"},
        {"display", "usage: display VALUE|absent|no-parameters|no-brightness|no-value"},
        {"display dim", "panel value \"dim\" is not a number (decimal, or hexadecimal after 0x)"},
        {"wait", "usage: wait DURATION"},
        {"wait 10", "duration \"10\" must be a number with a unit: us, ms or s (100us, 50ms, 1.5s)"},
        {"wait 1.s", "duration \"1.s\" must be a number with a unit: us, ms or s (100us, 50ms, 1.5s)"},
        {"wait 1.2.3s", "duration \"1.2.3s\" must be a number with a unit: us, ms or s (100us, 50ms, 1.5s)"},
        {"wait 1.5us", "duration \"1.5us\" is finer than a microsecond"},
        {"wait 99999999999999999999s", "duration \"99999999999999999999s\" is too long"},
        {"sleep 3", "usage: sleep"},
        {"pref DimBrightnessByLevels", "usage: pref KEY VALUE"},
        {"expect log", "usage: expect CHANNEL TEXT"},
        {"expect kernel Marvane: x", "no channel \"kernel\" (the channels are log, key, os, acpi, ec, sim)"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parseError(row.line), std::string("s.txt:7: ") + row.error) << row.line;
}

// Every mistake that a reader of the script can see stops it before its first line runs.
TEST(ScenarioSyntax, AMistakeOnTheLastLineRunsNothing)
{
    struct Row {
        std::string line;
        std::string error;
    };
    const Row rows[] = {
        {"pref DimBrightnesByLevels 3", "the driver's Preferences have no key \"DimBrightnesByLevels\"" + kKeyList},
        {"pref DisableWiFiAtBoot 99999999999999999999999", "\"99999999999999999999999\" does not fit in 64 bits"},
        {"wait 18446744073709552us", "duration \"18446744073709552us\" is longer than the virtual clock runs (584 years)"},
        {"press " + std::string(4096, 'x'), "the line is longer than 4096 bytes"},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate({"-"}, "load\npress radio\n" + row.line + "\n");
        EXPECT_EQ(run.status, 2) << row.error;
        EXPECT_EQ(run.err, "<stdin>:3: " + row.error + "\n");
        EXPECT_EQ(run.out, "") << row.error;
    }
}

TEST(ScenarioSyntax, CommentsBlanksAndTheRestOfTheLine)
{
    EXPECT_FALSE(sim::parseStep("", {"s", 1}));
    EXPECT_FALSE(sim::parseStep("   # only a comment", {"s", 1}));
    std::optional<sim::Step> step = sim::parseStep("  press   radio\ttouchpad  # two keys", {"s", 1});
    ASSERT_TRUE(step);
    EXPECT_EQ(step->text, "press radio touchpad");
    EXPECT_TRUE(step->needsDriver);
    // A hash inside a word is part of it.
    EXPECT_EQ(sim::parseStep("expect log a#b", {"s", 1})->text, "expect log a#b");
}

TEST(ScenarioSyntax, DurationsInWholeMicroseconds)
{
    struct Row {
        const char *text;
        uint64_t micros;
    };
    const Row rows[] = {{"100us", 100}, {"50ms", 50000}, {"1.5s", 1500000}, {"0.000001s", 1}, {"2.50ms", 2500},
                        {"0us", 0}};
    for (const Row &row : rows) {
        SimulatorRun run = simulate({"-"}, std::string("wait ") + row.text + "\n");
        EXPECT_EQ(run.status, 0) << row.text << run.err;
        EXPECT_EQ(host::nowMicros(), row.micros) << row.text;
    }
}

TEST(ScenarioSyntax, ARepeatedLineStandsAtEachOfItsPlaces)
{
    struct Row {
        const char *script;
        int status;
        bool runs;
        const char *err;
    };
    const Row rows[] = {
        {"expect sim gone\nwait 1ms\nexpect sim gone\n", 1, true,
         "<stdin>:1: expect failed: no sim line \"gone\" since the command before it\n"
         "<stdin>:3: expect failed: no sim line \"gone\" since the command before it\n"},
        {"load\n\nload\n", 2, true, "<stdin>:3: the driver is already loaded\n"},
        {"press radio\npress radio\npres radio\npress radio\npres radio\n", 2, false,
         "<stdin>:3: unknown command \"pres\"\n"},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate({"-"}, row.script);
        EXPECT_EQ(run.status, row.status) << row.script;
        EXPECT_EQ(run.err, row.err) << row.script;
        EXPECT_EQ(!run.out.empty(), row.runs) << row.script;
    }
}

TEST(PreferenceValues, TypedAsWritten)
{
    struct Row {
        const char *text;
        sim::PreferenceValue value;
    };
    const Row rows[] = {
        {"true", true},
        {"false", false},
        {"300", uint64_t{300}},
        {"0x1F", uint64_t{31}},
        {"18446744073709551615", uint64_t{18446744073709551615u}},
        {"True", std::string("True")},
        {"1e3", std::string("1e3")},
        {"-1", std::string("-1")},
        {"0x", std::string("0x")},
        {"", std::string("")},
        {"on please", std::string("on please")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(sim::parsePreferenceValue(row.text), row.value) << '"' << row.text << '"';
    EXPECT_THROW(sim::parsePreferenceValue("18446744073709551616"), std::out_of_range);
}

// A runner on the default notebook, driven one line at a time.
class ScenarioRunner : public ::testing::Test {
protected:
    std::ostringstream out, err;
    sim::Transcript transcript{out, sim::TranscriptFormat::Text};
    std::unique_ptr<sim::Runner> runner;
    int line = 0;

    void SetUp() override { runner = std::make_unique<sim::Runner>(options(), transcript, err); }

    virtual sim::RunOptions options() { return {sim::loadProfile("series0"), {}, false, false}; }

    void run(const std::string &text) { runner->run(*sim::parseStep(text, {"t", ++line})); }

    std::string failure(const std::string &text)
    {
        try {
            run(text);
        } catch (const sim::SourceError &error) {
            return error.what();
        }
        return "";
    }

    sim::Notebook &notebook() { return runner->notebook(); }
};

TEST_F(ScenarioRunner, NotebookCommandsChangeTheModel)
{
    run("ec 43 2");
    EXPECT_EQ(notebook().ec.reg(43), 2);
    run("pin 27 1");
    notebook().ec.change(27, 0);
    EXPECT_EQ(notebook().ec.reg(27), 1);
    run("unpin 27");
    notebook().ec.change(27, 0);
    EXPECT_EQ(notebook().ec.reg(27), 0);
    run("method SBCM present");
    EXPECT_TRUE(notebook().trace.hasObject("SBCM"));
    run("method SALS absent");
    EXPECT_FALSE(notebook().trace.hasObject("SALS"));
    uint64_t result = 0;
    run("method GBMD returns 0x20");
    EXPECT_EQ(notebook().trace.evaluate("GBMD", {}, result), 0);
    EXPECT_EQ(result, 0x20u);
    run("method GBMD fail");
    EXPECT_NE(notebook().trace.evaluate("GBMD", {}, result), 0);
    run("method GBMD present");
    EXPECT_EQ(notebook().trace.evaluate("GBMD", {}, result), 0);
    run("method VPCR fail");
    EXPECT_NE(notebook().trace.evaluate("VPCR", {{1, 8}}, result), 0);
    run("method VPCR present");
    EXPECT_EQ(notebook().trace.evaluate("VPCR", {{1, 8}}, result), 0);
    run("fault GNBM after 1");
    EXPECT_EQ(notebook().trace.evaluate("GNBM", {}, result), 0);
    EXPECT_NE(notebook().trace.evaluate("GNBM", {}, result), 0);
    EXPECT_EQ(notebook().trace.evaluate("GNBM", {}, result), 0);
    EXPECT_FALSE(notebook().loaded()) << "none of these needs the driver";
}

TEST_F(ScenarioRunner, DisplayCommandsChangeThePanelWithoutCountingAsTheDriversObjects)
{
    const std::vector<std::string> displays = notebook().machine.displayPaths();
    ASSERT_EQ(displays.size(), 1u);
    run("load");
    run("display absent");
    EXPECT_TRUE(notebook().machine.displayPaths().empty());
    run("display 700");
    EXPECT_EQ(notebook().machine.displayPaths(), displays);
    EXPECT_EQ(notebook().machine.panelValue(), 700u);
    for (const char *broken : {"display no-parameters", "display no-brightness", "display no-value"}) {
        run(broken);
        EXPECT_EQ(notebook().machine.displayPaths(), displays) << broken;
    }
    run("display 0x100");
    EXPECT_EQ(notebook().machine.panelValue(), 256u);
    EXPECT_EQ(runner->finish(), sim::kExitDone) << err.str();
    EXPECT_NE(out.str().find(" sim unloaded, 0 objects alive\n"), std::string::npos) << out.str();
}

TEST_F(ScenarioRunner, EcBusyPollsAndStuck)
{
    run("ec-busy 3");
    notebook().ec.writeSlot(1, 20);
    EXPECT_NE(notebook().ec.readSlot(1), 0u);
    EXPECT_NE(notebook().ec.readSlot(1), 0u);
    EXPECT_NE(notebook().ec.readSlot(1), 0u);
    EXPECT_EQ(notebook().ec.readSlot(1), 0u);
    EXPECT_EQ(notebook().ec.readSlot(0), 1u);
    run("ec-busy stuck");
    notebook().ec.writeSlot(1, 20);
    for (int poll = 0; poll < 2000; ++poll)
        ASSERT_NE(notebook().ec.readSlot(1), 0u);
}

TEST_F(ScenarioRunner, PressRaisesTheEventBitsOfEveryNamedKey)
{
    struct Row {
        const char *keys;
        uint8_t low, high;
    };
    const Row rows[] = {
        {"fan", 0x02, 0}, {"conservation", 0x04, 0}, {"brightness", 0x10, 0}, {"touchpad", 0x20, 0},
        {"mirror", 0, 0x08}, {"radio", 0, 0x20}, {"fan touchpad radio", 0x22, 0x20},
    };
    // A stuck EC keeps the driver from reading (and so clearing) the event registers.
    run("ec-busy stuck");
    for (const Row &row : rows) {
        notebook().ec.setReg(16, 0);
        notebook().ec.setReg(26, 0);
        run(std::string("press ") + row.keys);
        EXPECT_EQ(notebook().ec.reg(16), row.low) << row.keys;
        EXPECT_EQ(notebook().ec.reg(26), row.high) << row.keys;
    }
}

// Where the modelled firmware sends the brightness keys and the power source, by the profile:
// the VPC device's own codes, or the display output's steps and the adapter's 0x80 with its
// _PSR; either way the driver steps and dims alike, and through the adapter plugging in twice
// changes nothing. With the driver's listening off, what goes to the display output and the
// adapter reaches nothing.
TEST(ModelledRoutes, BrightnessKeysAndPowerSourceReachTheDriverEitherWay)
{
    struct Row {
        const char *name;
        const char *profile;
        std::vector<std::string> preferences;
        std::vector<std::string> sent;  // the press lines' sim notes, in order
        size_t panelChanges;            // one step up and down, four levels down and up on each change
        bool againChanges;              // whether a second power-ac moves the panel
    };
    const std::string dimming = "DimBacklightOnAC/DC=true";
    const std::vector<std::string> toDevices = {
        "sim brightness-up sends 0x86 to \\_SB.PCI0.GFX0.DD1F", "sim brightness-down sends 0x87 to \\_SB.PCI0.GFX0.DD1F",
        "sim power-battery sends 0x80 to \\_SB.ADP1, whose _PSR answers 0",
        "sim power-ac sends 0x80 to \\_SB.ADP1, whose _PSR answers 1",
        "sim power-ac sends 0x80 to \\_SB.ADP1, whose _PSR answers 1"};
    const Row rows[] = {
        {"VpcDevice", "series1", {"--pref", dimming},
         {"sim brightness-up sends 0x12 to the VPC device", "sim brightness-down sends 0x11 to the VPC device",
          "sim power-battery sends 0x58 to the VPC device", "sim power-ac sends 0x57 to the VPC device",
          "sim power-ac sends 0x57 to the VPC device"},
         // The driver raises the panel on every 87: the firmware said AC twice.
         14, true},
        {"OwnDevices", "series0", {"--pref", dimming}, toDevices, 10, false},
        {"ListeningOff", "series0", {"--pref", dimming, "--pref", "ListenToPanelAndACAdapter=false"}, toDevices, 0,
         false},
    };
    const std::string scenario = "press brightness-up\nwait 1s\npress brightness-down\nwait 1s\npress power-battery\n"
                                 "wait 1s\npress power-ac\nwait 1s\npress power-ac\nwait 1s\n";
    for (const Row &row : rows) {
        std::vector<std::string> args{"--profile", row.profile};
        args.insert(args.end(), row.preferences.begin(), row.preferences.end());
        args.push_back("-");
        SimulatorRun run = simulate(args, scenario);
        ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;
        std::vector<std::string> notes, panel;
        std::string afterLastPress;
        for (const std::string &line : untimed(run.out)) {
            if (line.rfind("sim press ", 0) == 0)
                afterLastPress.clear();
            else if (line.rfind("sim ", 0) == 0 && line.find(" sends ") != std::string::npos)
                notes.push_back(line);
            else if (line.rfind("os brightness ", 0) == 0)
                panel.push_back(line.substr(14)), afterLastPress += line;
        }
        EXPECT_EQ(notes, row.sent) << row.name << "\n" << run.out;
        EXPECT_EQ(panel.size(), row.panelChanges) << row.name << "\n" << run.out;
        EXPECT_EQ(!afterLastPress.empty(), row.againChanges) << row.name << ": plugged in again\n" << run.out;
    }
}

TEST_F(ScenarioRunner, LoadIsImpliedOnceAndUnloadCounts)
{
    run("notify 0x80");
    EXPECT_TRUE(notebook().loaded());
    EXPECT_EQ(failure("load"), "t:2: the driver is already loaded");
    EXPECT_EQ(failure("pref DisableWiFiAtBoot true"),
              "t:3: pref must come before load: the driver reads its Preferences once, when it starts");
    run("unload");
    EXPECT_EQ(failure("unload"), "t:5: the driver is not loaded");
    EXPECT_EQ(failure("press radio"), "t:6: the driver was unloaded; load it again first");
    run("pref DimBrightnessByLevels 0x2c");
    run("load");
    EXPECT_TRUE(notebook().loaded());
    EXPECT_EQ(runner->finish(), sim::kExitDone);
    std::vector<std::string> notes;
    for (const std::string &line : untimed(out.str()))
        if (line.rfind("sim ", 0) == 0)
            notes.push_back(line);
    EXPECT_EQ(notes, (std::vector<std::string>{"sim profile series0", "sim load", "sim notify 0x80", "sim unload",
                                               "sim unloaded, 0 objects alive", "sim pref DimBrightnessByLevels 0x2c",
                                               "sim load", "sim unloaded, 0 objects alive"}));
}

TEST_F(ScenarioRunner, PreferencesReachThePersonalityTypedAsWritten)
{
    run("pref DimBrightnessByLevels 300");
    run("pref DisableWiFiAtBoot yes please");
    OSDictionary *preferences = notebook().preferences();
    OSNumber *levels = OSDynamicCast(OSNumber, preferences->getObject("DimBrightnessByLevels"));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->unsigned64BitValue(), 300u);
    OSString *wifi = OSDynamicCast(OSString, preferences->getObject("DisableWiFiAtBoot"));
    ASSERT_NE(wifi, nullptr);
    EXPECT_STREQ(wifi->getCStringNoCopy(), "yes please");
}

TEST_F(ScenarioRunner, WaitMovesTheClockAndTheEndRunsUntilIdle)
{
    run("wait 1.5s");
    EXPECT_EQ(host::nowMicros(), 1500000u);
    EXPECT_EQ(runner->finish(), sim::kExitDone);
}

// The clock ends where the kernel's absolute time in nanoseconds does; a wait past it would
// wrap time back to the start.
TEST_F(ScenarioRunner, AWaitPastTheClocksEndIsRefusedWhenItsTurnComes)
{
    run("wait 10000000000s");
    EXPECT_EQ(failure("wait 8446744074s"), "t:2: this wait would take the virtual clock past its end (584 years)");
    EXPECT_EQ(host::nowMicros(), 10000000000000000u);
    run("wait 8446744073s");
    EXPECT_EQ(host::nowMicros(), 18446744073000000u);
}

TEST_F(ScenarioRunner, ExpectsAfterOneCommandEachLookAtAllItPrinted)
{
    run("press radio");
    run("expect log Marvane: WiFi device Off (0x0)");
    run("expect log Marvane: Bluetooth device Off (0x0)");
    run("expect sim press radio");
    EXPECT_EQ(err.str(), "");
    run("wait 1ms");
    run("expect sim wait 1ms");
    run("expect sim press radio");
    EXPECT_EQ(err.str(), "t:7: expect failed: no sim line \"press radio\" since the command before it\n");
    EXPECT_EQ(runner->finish(), sim::kExitExpectFailed);
}

TEST_F(ScenarioRunner, AFailedExpectShowsThePrintedLineThatBeginsMostLikeIt)
{
    run("press touchpad");
    run("expect log Marvane: Touchpad Status Disabled");
    run("expect os special BRIGHTNESS_UP down");
    EXPECT_EQ(err.str(),
              "t:2: expect failed: no log line \"Marvane: Touchpad Status Disabled\" since the command before it; the "
              "closest printed: log Marvane: Touchpad Status Enabled (1)\n"
              "t:3: expect failed: no os line \"special BRIGHTNESS_UP down\" since the command before it\n");
}

TEST_F(ScenarioRunner, KeepsNoRecordThatTheTranscriptPrintsAsItGoes)
{
    run("press radio touchpad brightness-up");
    run("expect log Marvane: WiFi device Off (0x0)");
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find(" os brightness 576\n"), std::string::npos) << out.str();
    EXPECT_TRUE(notebook().trace.calls().empty());
    EXPECT_TRUE(notebook().ec.transactions().empty());
    EXPECT_TRUE(host::logLines().empty());
    EXPECT_TRUE(host::pathLookups().empty());
}

TEST_F(ScenarioRunner, ExpectOnAnUntracedChannelSaysWhy)
{
    run("expect ec read 20 0x1");
    EXPECT_EQ(err.str(), "t:1: expect failed: no ec line \"read 20 0x1\" since the command before it (the ec channel "
                         "is printed only with --trace ec)\n");
}

TEST_F(ScenarioRunner, EcModelFaultsBecomeSimLines)
{
    run("load");
    notebook().ec.readSlot(0);  // a data read with no read transaction: out of sequence
    run("ec 20 1");
    std::string transcript = out.str();
    size_t fault = transcript.find(" sim ec fault: ");
    ASSERT_NE(fault, std::string::npos) << transcript;
    EXPECT_LT(transcript.find(" sim ec 20 1\n"), fault) << "reported after the command during which it happened";
}

TEST_F(ScenarioRunner, ObjectsLeftAliveOutrankAFailedExpect)
{
    run("load");
    run("expect log nothing like this");
    OSString *leak = OSString::withCString("left behind");
    EXPECT_EQ(runner->finish(), sim::kExitObjectsAlive);
    EXPECT_NE(out.str().find(" sim unloaded, 1 objects alive\n"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("objects left alive after unload: "), std::string::npos) << err.str();
    leak->release();
}

// The first key the personality lacks, in the file's order, is the one reported.
TEST(ScenarioOptions, PreferenceKeysMustBeTheDriversOwn)
{
    struct Row {
        const char *text;
        std::string error;
    };
    const Row rows[] = {
        {"base = \"series0\"\n[preferences]\nDimBrightnesByLevels = 3\n",
         "typo.toml:3: the driver's Preferences have no key \"DimBrightnesByLevels\"" + kKeyList},
        {"[preferences]\nZeta = 1\nDimBrightnessByLevels = 2\nAlpha = 3\n",
         "typo.toml:2: the driver's Preferences have no key \"Zeta\"" + kKeyList},
    };
    for (const Row &row : rows) {
        sim::Profile profile = sim::parseProfile(row.text, "typo.toml");
        std::ostringstream out, err;
        sim::Transcript transcript(out, sim::TranscriptFormat::Text);
        try {
            sim::Runner runner({profile, {}, false, false}, transcript, err);
            ADD_FAILURE() << row.error << ": no error";
        } catch (const sim::SourceError &error) {
            EXPECT_EQ(error.what(), row.error);
        }
    }
}

// A byte that would cut, break or forge a line is shown escaped: every text line stays
// "TIME CHANNEL TEXT", and a JSON line's text is that same text as a JSON string, so that what a
// JSON reader prints of it (jq -r .text) is the text line's, never a line of its own.
TEST(Transcript, EchoedBytesAreEscaped)
{
    struct Row {
        const char *name;
        std::string text;
        const char *shown;
        const char *json;
    };
    const Row rows[] = {
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a\\\\x00b"},
        {"newline forging a line", "x\n0.000000 log forged", "x\\x0a0.000000 log forged", "x\\\\x0a0.000000 log forged"},
        {"tab", "a\tb", "a\\x09b", "a\\\\x09b"},
        {"terminal escape", "\x1b[31mred", "\\x1b[31mred", "\\\\x1b[31mred"},
        {"DEL", "a\x7f", "a\\x7f", "a\\\\x7f"},
        {"C1 control", "a\xc2\x9b", "a\\xc2\\x9b", "a\\\\xc2\\\\x9b"},
        {"invalid UTF-8", "a\xff\xe2\x82", "a\\xff\\xe2\\x82", "a\\\\xff\\\\xe2\\\\x82"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\\\xed\\\\xa0\\\\x80"},
        {"valid UTF-8, quotes and backslashes as they are", "\xc3\xa9 \xe2\x82\xac \"\\_SB\"",
         "\xc3\xa9 \xe2\x82\xac \"\\_SB\"", "\xc3\xa9 \xe2\x82\xac \\\"\\\\_SB\\\""},
    };
    for (const Row &row : rows) {
        host::resetContexts();
        std::ostringstream text, json;
        sim::Transcript(text, sim::TranscriptFormat::Text).print("sim", row.text);
        sim::Transcript(json, sim::TranscriptFormat::Jsonl).print("sim", row.text);
        EXPECT_EQ(text.str(), std::string("0.000000 sim ") + row.shown + "\n") << row.name;
        EXPECT_EQ(json.str(), std::string("{\"time\":0.000000,\"channel\":\"sim\",\"text\":\"") + row.json + "\"}\n")
            << row.name;
    }
}

// What reaches standard error is escaped the same way, NUL and all.
TEST(Transcript, MessagesOnStandardErrorAreEscaped)
{
    SimulatorRun run = simulate({"-"}, std::string("pr\x01" "ess\0 radio\n", 15));
    EXPECT_EQ(run.err, "<stdin>:1: unknown command \"pr\\x01ess\\x00\"\n");
    run = simulate({"no\nsuch.scenario"});
    EXPECT_EQ(run.err, "no\\x0asuch.scenario: cannot read this script: no such file\n");
}

TEST(Transcript, TimesWithSixDecimalsAndJsonEscapes)
{
    EXPECT_EQ(sim::Transcript::time(0), "0.000000");
    EXPECT_EQ(sim::Transcript::time(1500000), "1.500000");
    EXPECT_EQ(sim::Transcript::time(12345678901), "12345.678901");
    host::resetContexts();
    host::advance(100);
    std::ostringstream out;
    sim::Transcript transcript(out, sim::TranscriptFormat::Jsonl);
    transcript.print("log", "a \"quoted\" \\ back\tslash\x01");
    EXPECT_EQ(out.str(), "{\"time\":0.000100,\"channel\":\"log\",\"text\":\"a \\\"quoted\\\" \\\\ back\\\\x09slash\\\\x01\"}\n");
}

} // namespace
