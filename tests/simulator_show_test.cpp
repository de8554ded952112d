// `show`: the notebook's state as the simulator holds it, printed without asking the driver.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The lines from "sim show" to the time line that ends its block.
std::vector<std::string> shown(const std::string &transcript)
{
    std::vector<std::string> lines = untimed(transcript);
    auto from = std::find(lines.begin(), lines.end(), "sim show");
    auto to = std::find_if(from, lines.end(), [](const std::string &line) { return line.rfind("sim time ", 0) == 0; });
    return {from, to == lines.end() ? to : to + 1};
}

TEST(SimulatorShow, TheNotebooksStateAsSimLinesWithNoAcpiCallOrEcTransaction)
{
    struct Row {
        const char *name;
        std::vector<std::string> args;
        const char *script;
        std::vector<std::string> shown;
    };
    const Row rows[] = {
        {"before the driver loads",
         {"--profile", "series0"},
         "show\n",
         {"sim show", "sim wifi on (EC 20 0x1)", "sim bluetooth on (EC 22 0x1)", "sim touchpad on (EC 27 0x1)",
          "sim fan mode 0 (EC 43), switch off (EC 34 0x0), automatic control enabled", "sim battery conservation off",
          "sim hotkey mode never set (no SALS yet)", "sim panel 512", "sim power source AC (\\_SB.ADP1._PSR answers 1)",
          "sim no timer pending: the driver is not loaded", "sim time 0.000000"}},
        {"after the radio key, with a dimming timer pending",
         {"--pref", "DimBacklightOnAC/DC=true", "--pref", "MakeFnKeysAsFunction=true"},
         "press radio touchpad\nec 43 2\npin 34 1\npress power-battery\nshow\n",
         {"sim show", "sim wifi off (EC 20 0x0)", "sim bluetooth off (EC 22 0x0)", "sim touchpad off (EC 27 0x0)",
          "sim fan mode 2 (EC 43), switch on (EC 34 0x1), automatic control enabled", "sim battery conservation off",
          "sim hotkey mode enabled (SALS 14)", "sim panel 512", "sim power source battery (\\_SB.ADP1._PSR answers 0)",
          "sim timer brightnessTimer due at 0.103300",
          "sim time 0.003300"}},
        {"conservation on at boot, a broken display",
         {"--profile", "series2", "--pref", "BatteryCModeAtBoot=true"},
         "load\ndisplay no-brightness\nshow\n",
         {"sim show", "sim wifi on (EC 20 0x1)", "sim bluetooth on (EC 22 0x1)", "sim touchpad on (EC 27 0x1)",
          "sim fan mode 0 (EC 43), switch off (EC 34 0x0), automatic control enabled", "sim battery conservation on",
          "sim hotkey mode never set (no SALS yet)", "sim panel 256, the display has no \"brightness\" parameter",
          "sim power source AC (\\_SB.ADP1._PSR answers 1)", "sim no timer pending", "sim time 0.000000"}},
        {"no GPU",
         {"--profile", "bare"},
         "load\nshow\n",
         {"sim show", "sim wifi on (EC 20 0x1)", "sim bluetooth on (EC 22 0x1)", "sim touchpad off (EC 27 0x0)",
          "sim fan mode 0 (EC 43), switch off (EC 34 0x0), automatic control enabled", "sim battery conservation off",
          "sim hotkey mode never set (no SALS yet)", "sim panel 512, no display entry", "sim no timer pending",
          "sim time 0.000200"}},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"-", "--trace", "acpi,ec"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SimulatorRun run = simulate(args, row.script);
        EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
        EXPECT_EQ(shown(run.out), row.shown) << row.name << "\n" << run.out;
    }
}

// On a notebook's own tables the modelled methods hold nothing: show says so rather than
// print their untouched state.
TEST(SimulatorShow, OnANotebooksOwnTablesOnlyTheEcRegistersAreShown)
{
    SimulatorRun run = simulate({"-", "--trace", "acpi,ec", "--firmware", (realfw::kFirmwareDir / realfw::kZ580).string(),
                                 "--profile", realfw::kZ580Profile},
                                "press radio\nshow\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = shown(run.out);
    ASSERT_FALSE(lines.empty()) << run.out;
    EXPECT_EQ(lines.back().rfind("sim time ", 0), 0u) << run.out;
    lines.pop_back();  // the tables' own waits decide the time
    EXPECT_EQ(lines, (std::vector<std::string>{"sim show", "sim wifi off (EC 20 0x0)", "sim bluetooth off (EC 22 0x0)",
                                               "sim touchpad on (EC 27 0x1)",
                                               "sim fan mode 0 (EC 43), switch off (EC 34 0x0)",
                                               "sim battery conservation and hotkey mode: kept by the notebook's own "
                                               "tables",
                                               "sim panel 512", "sim no timer pending"}))
        << run.out;
}

} // namespace
