// The tables' _OSI calls answered as macOS answers them ("Darwin", no Windows string), or with
// --osi windows as a boot loader's _OSI patch makes them: what the firmware set from them in
// its _INI decides what its queries notify later, in a press, the probe and the patch.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The class notebook whose brightness queries decide on the OSYS that _INI set from _OSI.
const std::filesystem::path &osysGatedTables() {
    static sim::TempFolder folder;
    static bool compiled = [] {
        std::ifstream in(MARVANE_TESTS_DIR "/firmware/classes/osys-gated-notify.asl");
        sim::compileAsl(std::string(std::istreambuf_iterator<char>(in), {}), folder.path(), "osys-gated-notify");
        return true;
    }();
    (void)compiled;
    return folder.path();
}

bool contains(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(OsiAnswers, WhatTheStartSetFromOsiDecidesWhatAPressNotifies) {
    const std::string z580 = (realfw::kFirmwareDir / realfw::kZ580).string();
    const std::string gated = osysGatedTables().string();
    const std::string unheard = "no EC query notifies the VPC device with 0x%s or a display output with its "
                                "brightness step: the key does not reach the driver";
    auto noStep = [&](const std::string &key, const char *code) {
        std::string said = unheard;
        return "sim " + key + ": " + said.replace(said.find("%s"), 2, code);
    };
    struct Row {
        const char *name;
        std::string dump, osi, script;
        std::vector<std::string> said;
    };
    const Row rows[] = {
        // Its _Q70 is If (OSYS >= 0x07D6) { Notify (^^^GFX0.DD02, 0x86) }.
        {"the Z580 on a Mac", z580, "darwin", "press brightness-up\n",
         {"sim the tables see _OSI as macOS answers it (\"Darwin\", no Windows string)", noStep("brightness-up", "12")}},
        {"the Z580 with an _OSI patch", z580, "windows", "press brightness-up\n",
         {"sim the tables see _OSI as Windows answers it (the Windows strings, not \"Darwin\", as with a boot "
          "loader's _OSI patch)",
          "sim brightness-up runs \\_SB.PCI0.LPCB.EC0._Q70 (DSDT IVB-CPT): 0x86 to \\_SB.PCI0.GFX0.DD02"}},
        {"the class notebook on a Mac", gated, "darwin", "press brightness-up\npress brightness-down\n",
         {noStep("brightness-up", "12"),
          "sim brightness-down runs \\_SB.PCI0.LPCB.EC0._Q11 (DSDT OSYSGATE): 0x87 to \\_SB.PCI0.GFX0.DD1F"}},
        {"the class notebook with an _OSI patch", gated, "windows", "press brightness-up\npress brightness-down\n",
         {"sim brightness-up runs \\_SB.PCI0.LPCB.EC0._Q12 (DSDT OSYSGATE): 0x86 to \\_SB.PCI0.GFX0.DD1F",
          noStep("brightness-down", "11")}},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate({"--firmware", row.dump, "--osi", row.osi, "-"}, row.script);
        EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
        std::vector<std::string> lines = untimed(run.out);
        for (const std::string &line : row.said)
            EXPECT_TRUE(contains(lines, line)) << row.name << ": " << line << "\n" << run.out;
    }
}

// The patch is made from the queries as they run under the answers asked for, and its tables
// are loaded under them.
TEST(OsiAnswers, PatchFollowsTheAnswers) {
    const std::string gated = osysGatedTables().string();
    struct Row {
        const char *osi;
        const char *said;
    };
    const Row rows[] = {
        {"darwin", "\\_SB.PCI0.LPCB.EC0._Q11 (DSDT OSYSGATE) notifies the panel with 0x87, which the driver hears "
                   "itself: left as it is"},
        {"windows", "\\_SB.PCI0.LPCB.EC0._Q12 (DSDT OSYSGATE) notifies the panel with 0x86, which the driver hears "
                    "itself: left as it is"},
    };
    for (const Row &row : rows) {
        sim::TempFolder folder;
        SimulatorRun run = simulate({"patch", gated, "-o", (folder.path() / "patch").string(), "--osi", row.osi});
        EXPECT_TRUE(contains(lines(run.out), row.said)) << row.osi << "\n" << run.out << run.err;
    }
}

TEST(OsiAnswers, OptionTakesOneKnownValueWithTheTables) {
    struct Row {
        std::vector<std::string> args;
        const char *error;
    };
    const std::string gated = osysGatedTables().string();
    const Row rows[] = {
        {{"--osi", "linux", "--firmware", gated}, "marvane-sim: --osi takes darwin or windows, not \"linux\""},
        {{"--osi", "darwin", "--osi", "windows", "--firmware", gated}, "marvane-sim: --osi is given twice; it takes one value"},
        {{"--osi", "windows"}, "marvane-sim: --osi needs --firmware DUMP, the tables whose _OSI calls it answers"},
        {{"profiles", "--osi", "windows"}, "marvane-sim: profiles takes no options (\"--osi\")"},
        {{"inspect", gated, "--osi"}, "marvane-sim: --osi needs a value"},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate(row.args);
        EXPECT_EQ(run.status, 2) << row.error;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), row.error);
    }
}

} // namespace
