// What the OS passes on of the virtual keyboard's events, by macOS version: the model's table,
// its versions, and `--macos` in runs and in inspect.
#include "GoldenScenarios.h"
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/machine/MacosKeyHandling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = host::KeyboardEvent::Kind;
using sim::MacosVersion;

host::KeyboardEvent special(unsigned type)
{
    host::KeyboardEvent event{Kind::Special};
    event.specialType = type;
    event.down = true;
    return event;
}

host::KeyboardEvent character(unsigned code)
{
    host::KeyboardEvent event{Kind::Character};
    event.code = code;
    event.down = true;
    return event;
}

host::KeyboardEvent ofKind(Kind kind, unsigned code)
{
    host::KeyboardEvent event{kind};
    event.code = code;
    return event;
}

// What the OS makes of an event: "passes", "dropped", or "special N" for a character key that
// it turns into a special key.
std::string outcome(MacosVersion version, const host::KeyboardEvent &event)
{
    std::optional<host::KeyboardEvent> seen = sim::MacosKeyHandling(version).view(event);
    if (!seen)
        return "dropped";
    if (seen->kind != event.kind)
        return "special " + std::to_string(seen->specialType);
    return "passes";
}

constexpr MacosVersion k1011{10, 11, 0}, k1012{10, 12, 0}, k10121{10, 12, 1}, k154{15, 4, 0};

TEST(MacosKeyHandling, PassesWhatEachVersionsHidSystemPassesOn)
{
    struct Case {
        const char *name;
        host::KeyboardEvent event;
        const char *on1011, *on1012, *on10121, *on154;
    };
    const Case cases[] = {
        {"video mirror", special(15), "passes", "dropped", "dropped", "dropped"},
        {"brightness up", special(2), "passes", "dropped", "passes", "passes"},
        {"caps lock", special(4), "passes", "dropped", "dropped", "dropped"},
        {"letter a", character(0), "passes", "passes", "passes", "passes"},
        {"key 127, the table's last", character(127), "passes", "passes", "passes", "passes"},
        {"key 108, no USB usage", character(108), "passes", "dropped", "dropped", "dropped"},
        {"key 160", character(160), "passes", "dropped", "dropped", "dropped"},
        {"key 144", character(144), "passes", "dropped", "special 1", "special 1"},
        {"key 145", character(145), "passes", "dropped", "special 2", "special 2"},
        {"modifiers", ofKind(Kind::Modifiers, 56), "passes", "passes", "passes", "passes"},
        {"dispatched 160", ofKind(Kind::Dispatched, 160), "passes", "passes", "passes", "passes"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(k1011, c.event), c.on1011) << c.name << " on 10.11";
        EXPECT_EQ(outcome(k1012, c.event), c.on1012) << c.name << " on 10.12";
        EXPECT_EQ(outcome(k10121, c.event), c.on10121) << c.name << " on 10.12.1";
        EXPECT_EQ(outcome(k154, c.event), c.on154) << c.name << " on 15.4";
    }
}

TEST(MacosKeyHandling, FromTheWrapperOnOnlyTheConsumerKeysPass)
{
    std::vector<unsigned> passing;
    for (unsigned type = 0; type <= 20; ++type)
        if (outcome(k154, special(type)) == "passes")
            passing.push_back(type);
    EXPECT_EQ(passing, (std::vector<unsigned>{0, 1, 2, 3, 6, 7, 14, 16, 17, 18, 19, 20}));
}

TEST(MacosKeyHandling, TheDropObserverHearsOnlyWhatIsDroppedAndSaysSinceWhen)
{
    sim::MacosKeyHandling os(k154);
    std::vector<unsigned> dropped;
    os.setDropObserver([&](const host::KeyboardEvent &event) { dropped.push_back(event.specialType); });
    os.view(special(15));
    os.view(special(2));
    EXPECT_EQ(dropped, std::vector<unsigned>{15});
    EXPECT_EQ(sim::MacosKeyHandling::droppedBy(special(15)), "macOS 10.12 and later drop it");
    EXPECT_EQ(sim::MacosKeyHandling::droppedBy(character(160)), "macOS 10.12 and later drop it");
    EXPECT_EQ(sim::MacosKeyHandling::droppedBy(special(3)), "macOS 10.12.0 drops it");
}

TEST(MacosVersion, ParsesTheVersionsTheModelKnowsAndNothingElse)
{
    struct Known {
        const char *text;
        MacosVersion version;
        const char *name;
    };
    const Known known[] = {
        {"10.8", {10, 8, 0}, "10.8"},       {"10.11", {10, 11, 0}, "10.11"}, {"10.12.1", {10, 12, 1}, "10.12.1"},
        {"10.15.7", {10, 15, 7}, "10.15.7"}, {"11", {11, 0, 0}, "11.0"},      {"15", {15, 0, 0}, "15.0"},
        {"15.4", {15, 4, 0}, "15.4"},       {"15.4.1", {15, 4, 1}, "15.4.1"},
    };
    for (const Known &k : known) {
        EXPECT_EQ(sim::parseMacosVersion(k.text), k.version) << k.text;
        EXPECT_EQ(sim::macosName(k.version), k.name) << k.text;
    }
    for (const char *text : {"", "10", "10.7", "10.16", "16", "9.1", "10.11.", ".10.11", "10..11", "010.11", "10.011",
                             "15.4.1.2", "15.100", "15.4 ", "+15", "15.x", "10.12-1"})
        EXPECT_EQ(sim::parseMacosVersion(text), std::nullopt) << '"' << text << '"';
}

// The lines of a transcript that differ between two runs, each prefixed with its run's name.
std::vector<std::string> differing(const std::string &a, const std::string &b)
{
    std::vector<std::string> left = lines(a), right = lines(b), out;
    for (const std::string &line : left)
        if (std::find(right.begin(), right.end(), line) == right.end())
            out.push_back("10.11: " + line);
    for (const std::string &line : right)
        if (std::find(left.begin(), left.end(), line) == left.end())
            out.push_back("default: " + line);
    return out;
}

TEST(MacosOption, TenElevenAndTheDefaultDifferInTheMirrorKeyAndKey160Only)
{
    const std::string script = "load\nwait 100ms\nkey 80\nwait 100ms\nkey 82\nwait 100ms\nkey 80\nkey 79\n";
    SimulatorRun old = simulate({"-", "--macos", "10.11"}, script);
    SimulatorRun now = simulate({"-"}, script);
    ASSERT_EQ(old.status, 0) << old.err;
    ASSERT_EQ(now.status, 0) << now.err;
    EXPECT_EQ(differing(old.out, now.out), (std::vector<std::string>{
                                               "10.11: 0.100600 os special VIDMIRROR down",
                                               "10.11: 0.100600 os special VIDMIRROR up",
                                               "10.11: 0.200600 os char 00:00",
                                               "10.11: 0.300600 os special VIDMIRROR down",
                                               "10.11: 0.300600 os special VIDMIRROR up",
                                               "default: 0.100600 sim macOS 15.4 drops special key VIDMIRROR",
                                               "default: 0.200600 sim macOS 15.4 drops key 160",
                                           }));
}

// On every golden scenario, what 10.11 shows and the default does not is the mirror key's special
// key and key 160's character; what the default shows instead is that it drops them.
TEST(MacosOption, EveryGoldenScenarioDiffersInWhatTheWrapperDropsOnly)
{
    for (const std::string &name : goldenNames()) {
        std::vector<std::string> args = goldenArguments(name);
        SimulatorRun now = simulate(args);
        args.insert(args.end(), {"--macos", "10.11"});
        SimulatorRun old = simulate(args);
        for (const std::string &line : differing(old.out, now.out)) {
            bool dropped = line.find("10.11: ") == 0 && (line.find(" os special VIDMIRROR ") != std::string::npos ||
                                                         line.find(" os char 00:00") != std::string::npos);
            bool said = line.find("default: ") == 0 && line.find(" sim macOS 15.4 drops ") != std::string::npos;
            EXPECT_TRUE(dropped || said) << name << ": " << line;
        }
    }
}

TEST(MacosOption, TheShellAndTheDumpTakeItToo)
{
    SimulatorRun shell = simulate({"shell", "--macos=10.12"}, "press brightness-up\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    EXPECT_NE(shell.out.find("sim macOS 10.12 drops special key BRIGHTNESS_UP"), std::string::npos) << shell.out;
    EXPECT_EQ(shell.out.find("os brightness"), std::string::npos) << shell.out;
    EXPECT_EQ(simulate({"dump", "--macos", "10.8"}).status, 0);
}

TEST(MacosOption, AVersionTheModelDoesNotKnowOrOneGivenTwiceIsAUsageError)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--macos", "16.0"}, {"--macos", "10.7"}, {"--macos="}, {"--macos"},
        {"--macos", "10.11", "--macos", "10.11"}, {"patch", "dump", "-o", "out", "--macos", "10.11"},
        {"profiles", "--macos", "10.11"},
    };
    for (const std::vector<std::string> &args : cases) {
        SimulatorRun run = simulate(args);
        std::string shown;
        for (const std::string &arg : args)
            shown += arg + " ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_NE(simulate({"--macos", "16.0"}).err.find("from 10.8 to 15.x"), std::string::npos);
    EXPECT_NE(simulate({"--macos", "15", "--macos=15"}).err.find("--macos is given twice"), std::string::npos);
}

TEST(MacosOption, InspectSaysTheDriverSendsTheMirrorKeyAndTheVersionDropsIt)
{
    std::string dump = (realfw::kFirmwareDir / realfw::kZ580).string();
    SimulatorRun old = simulate({"inspect", dump, "--macos", "10.11"});
    SimulatorRun now = simulate({"inspect", dump});
    ASSERT_EQ(old.status, 0) << old.err;
    ASSERT_EQ(now.status, 0) << now.err;
    EXPECT_EQ(differing(old.out, now.out),
              (std::vector<std::string>{
                  "10.11:   video mirror key              works",
                  "default:   video mirror key              dropped by the OS: the driver sends it; macOS 10.12 and "
                  "later drop it",
              }));
}

} // namespace
