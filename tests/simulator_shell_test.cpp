// The shell as a person uses it: help and completion from the command table.
#include "SimulatorRun.h"

#include "sim/scenario/Commands.h"
#include "sim/scenario/Shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using Words = std::vector<std::string>;

TEST(ShellHelp, ListsEveryCommandAndTellsOneInDetail)
{
    SimulatorRun run = simulate({"shell"}, "help\nhelp press\nhelp show\nhelp frob\nhelp press radio\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "<stdin>:4: no command \"frob\" (help lists them)\n<stdin>:5: usage: help [COMMAND]\n");
    // Each command's line, its summary after the syntax or on the next line when that is long.
    for (const sim::CommandHelp &command : sim::commandHelp()) {
        size_t at = run.out.find("\n  " + command.syntax);
        ASSERT_NE(at, std::string::npos) << command.syntax << "\n" << run.out;
        size_t summary = run.out.find_first_not_of(" \n", at + 3 + command.syntax.size());
        EXPECT_EQ(run.out.compare(summary, command.summary.size(), command.summary), 0) << command.syntax;
    }
    EXPECT_NE(run.out.find("\n  help [COMMAND]  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\npress NAME ...\n  what the notebook does for each key named\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n    brightness-down  notify 0x11       the driver steps the panel down\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n    radio            event bit 0x2000  the driver switches Bluetooth and WiFi"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nshow\n  the notebook's state, as sim lines, without asking the driver\n"),
              std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(" sim help"), std::string::npos) << "help is no scenario command";
}

// The README's table of scenario commands is written by hand; it must name the same commands,
// with the same syntax, as help.
TEST(ShellHelp, TheReadmeTableAgreesWithHelp)
{
    std::ifstream readme(MARVANE_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme);
    Words rows;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("### ", 0) == 0)
            inSection = line == "### Scenario commands";
        if (!inSection || line.rfind("| `", 0) != 0)
            continue;
        std::string syntax = line.substr(3, line.find("` |") - 3);
        for (size_t bar; (bar = syntax.find("\\|")) != std::string::npos;)
            syntax.erase(bar, 1);  // a table cell escapes its bars
        rows.push_back(syntax);
    }
    Words syntaxes;
    for (const sim::CommandHelp &command : sim::commandHelp())
        syntaxes.push_back(command.syntax);
    syntaxes.push_back("help [COMMAND]");
    EXPECT_EQ(rows, syntaxes);
}

TEST(ShellCompletion, CommandsKeysMethodsDisplayStatesAndPreferenceKeys)
{
    const Words preferences = {"DimBacklightOnAC/DC", "DimBrightnessByLevels", "FinerBrightnessControl"};
    struct Row {
        Words typed;
        Words completions;
    };
    const Row rows[] = {
        {{""}, {"load", "unload", "pref", "notify", "press", "event", "key", "sleep", "wake", "dump", "ec", "pin",
                "unpin", "ec-busy", "method", "fault", "display", "wait", "expect", "show", "help"}},
        {{"e"}, {"event", "ec", "ec-busy", "expect"}},
        {{"help", "sh"}, {"show"}},
        {{"press", "b"}, {"brightness-down", "brightness-up", "brightness"}},
        {{"press", "radio", "t"}, {"touchpad"}},
        {{"method", ""}, {"VPCR", "VPCW", "_CFG", "CFG", "GNBM", "SWFD", "SBTD", "SBCM", "SBMC", "GBMD", "SALS", "SFCM"}},
        {{"method", "SB"}, {"SBTD", "SBCM", "SBMC"}},
        {{"method", "SBCM", "f"}, {"fail"}},
        {{"fault", "GNBM", ""}, {"after"}},
        {{"display", "no-"}, {"no-parameters", "no-brightness", "no-value"}},
        {{"pref", "Dim"}, {"DimBacklightOnAC/DC", "DimBrightnessByLevels"}},
        {{"pref", "FinerBrightnessControl", "t"}, {"true"}},
        {{"expect", "a"}, {"acpi"}},
        {{"ec-busy", ""}, {"stuck"}},
        {{"notify", ""}, {}},
        {{"display", "absent", ""}, {}},
        {{"frob", ""}, {}},
    };
    for (const Row &row : rows) {
        std::ostringstream typed;
        for (const std::string &word : row.typed)
            typed << "[" << word << "]";
        EXPECT_EQ(sim::shellCompletions(row.typed, preferences), row.completions) << typed.str();
    }
}

} // namespace
