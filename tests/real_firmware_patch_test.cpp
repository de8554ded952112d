// The ACPI patch made by `marvane-sim patch` from each real notebook's own tables, and the proof
// with `--firmware DUMP --patch DIR`: the brightness keys and a change of power source reach the
// driver through the notebook's own queries once the patch is installed, and not before.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/patch/PatchError.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct PatchedNotebook {
    std::string dump;
    bool brightnessUp;
    bool brightnessDown;
    bool powerSource;
    // Why what does not reach the driver with the patch does not.
    std::string why;
    // What the patch command then says of it, each a line's start.
    std::vector<std::string> says{};
};

void PrintTo(const PatchedNotebook &notebook, std::ostream *out) { *out << notebook.dump; }

const PatchedNotebook kNotebooks[] = {
    {realfw::kIdeapad3, true, true, true, ""},
    {realfw::kIdeapad330, true, true, true, ""},
    {realfw::kIdeapad330S, true, false, false,
     "_Q02 notifies the panel only when the graphics' CBLV reads 9 or more, and it reads 0 under the "
     "interpreter, so the probe finds no query that lowers the panel; _Q0A calls \\_SB.PCI0.GFX0.AFN2, which no "
     "table of the dump defines, so it aborts (AE_NOT_FOUND) before the patch's notification",
     {"brightness down cannot be shown to reach the driver with the patch: \\_SB.PCI0.LPCB.H_EC._Q02 notifies "
      "\\_SB.PCI0.GFX0.DD1F with 0x87 in its AML, but raised twice here it did not",
      "a change of power source cannot be shown to reach the driver with the patch: \\_SB.PCI0.LPCB.H_EC._Q0A aborts "
      "with AE_NOT_FOUND"}},
    {realfw::kZ580, true, true, true, ""},
    {realfw::kLegion5, true, true, true, ""},
    {realfw::kLegionY540, true, true, true, ""},
    {realfw::kB570e, true, true, true, ""},
    {realfw::kG50, true, true, true, ""},
    {realfw::kYogaSlim7, true, true, false,
     "_PSR calls \\_SB.ALIB, which aborts (AE_AML_NO_RETURN_VALUE) under the interpreter, so the patch's "
     "If (_PSR) never notifies",
     {"a change of power source cannot be shown to reach the driver with the patch: \\_SB.ADP0._PSR aborts with "
      "AE_AML_NO_RETURN_VALUE under the interpreter (a method it uses returns no value)"}},
};

const char *const kScenario = "load\npress brightness-up\nwait 1s\npress brightness-down\nwait 1s\n"
                              "press power-battery\nwait 1s\npress power-ac\nwait 1s\n";

// What reached the driver, as the transcript shows it: after each command, whether the OS's
// brightness went the way the driver moves it for that key or power source (the panel starts at
// the profile's 512).
struct Reached {
    bool up = false, down = false, battery = false, ac = false;
};

Reached reached(const std::string &transcript) {
    Reached seen;
    std::string key;
    unsigned panel = 512;
    for (const std::string &line : untimed(transcript)) {
        if (line.rfind("sim press ", 0) == 0)
            key = line.substr(10);
        if (line.rfind("os brightness ", 0) != 0)
            continue;
        unsigned value = static_cast<unsigned>(std::stoul(line.substr(14)));
        bool raised = value > panel, lowered = value < panel;
        panel = value;
        if (key == "brightness-up" || key == "power-ac")
            (key == "power-ac" ? seen.ac : seen.up) |= raised;
        else if (key == "brightness-down" || key == "power-battery")
            (key == "power-battery" ? seen.battery : seen.down) |= lowered;
    }
    return seen;
}

class RealFirmwarePatch : public testing::TestWithParam<PatchedNotebook> {};

TEST_P(RealFirmwarePatch, ReachesTheDriverOnlyWithThePatch) {
    const PatchedNotebook &notebook = GetParam();
    std::string dump = (realfw::kFirmwareDir / notebook.dump).string();
    sim::TempFolder folder;
    std::string patchDir = (folder.path() / "patch").string();
    SimulatorRun made = simulate({"patch", dump, "-o", patchDir});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("wrote " + patchDir + ": SSDT-MARVANE.dsl, SSDT-MARVANE.aml, config-fragment.plist, "
                            "README.md\n"),
              std::string::npos)
        << made.out;
    for (const std::string &line : notebook.says)
        EXPECT_NE(made.out.find("\n" + line), std::string::npos) << line << "\n" << made.out;
    if (notebook.says.empty()) {
        EXPECT_EQ(made.out.find("cannot be shown"), std::string::npos) << made.out;
    }
    for (const char *file : {"SSDT-MARVANE.dsl", "SSDT-MARVANE.aml", "config-fragment.plist", "README.md"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "patch" / file)) << file;
    // The owner's README says the same of what cannot be shown.
    std::ifstream readme(folder.path() / "patch" / "README.md");
    std::string note((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    for (const std::string &line : notebook.says)
        EXPECT_NE(note.find("\n- " + line), std::string::npos) << line << "\n" << note;
    EXPECT_EQ(note.find("could not be shown") == std::string::npos, notebook.says.empty()) << note;

    // The files an owner installs, read back: each rename matches once in the notebook's tables.
    sim::AcpiPatch patch = sim::readAcpiPatch(patchDir);
    EXPECT_FALSE(patch.renames.empty());
    std::vector<sim::AcpiTable> tables = sim::readFirmwareTables(dump);
    for (const sim::TableRename &rename : patch.renames)
        EXPECT_EQ(sim::renameMatches(tables, rename), 1u) << rename.comment;

    std::vector<std::string> options{"--firmware", dump, "--pref", "DimBacklightOnAC/DC=true", "-"};
    SimulatorRun without = simulate(options, kScenario);
    ASSERT_EQ(without.status, 0) << without.err;
    Reached before = reached(without.out);
    EXPECT_FALSE(before.up || before.down || before.battery || before.ac) << without.out;

    options.insert(options.end() - 1, {"--patch", patchDir});
    SimulatorRun with = simulate(options, kScenario);
    ASSERT_EQ(with.status, 0) << with.err;
    Reached after = reached(with.out);
    EXPECT_EQ(after.up, notebook.brightnessUp) << notebook.why << "\n" << with.out;
    EXPECT_EQ(after.down, notebook.brightnessDown) << notebook.why << "\n" << with.out;
    EXPECT_EQ(after.battery && after.ac, notebook.powerSource) << notebook.why << "\n" << with.out;
    // The verdict with the patch installed says the same of the rows it leaves, and asks for no patch.
    if (!notebook.says.empty()) {
        SimulatorRun verdict = simulate({"inspect", dump, "--patch", patchDir});
        ASSERT_EQ(verdict.status, 0) << verdict.err;
        EXPECT_EQ(verdict.out.find("needs the ACPI patch"), std::string::npos) << verdict.out;
        for (const std::string &line : notebook.says) {
            std::string why = line.substr(line.find(": ") + 2);
            EXPECT_NE(verdict.out.find("never reaches the driver: "), std::string::npos) << verdict.out;
            EXPECT_NE(verdict.out.find(why), std::string::npos) << why << "\n" << verdict.out;
        }
    }
    // The driver's own key presses, through its virtual keyboard.
    EXPECT_EQ(with.out.find(" key 77 down\n") != std::string::npos, notebook.brightnessUp || notebook.powerSource);
    EXPECT_EQ(with.out.find(" key 79 down\n") != std::string::npos, notebook.brightnessDown || notebook.powerSource);
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwarePatch, testing::ValuesIn(kNotebooks),
                         [](const auto &info) { return realfw::shortName(info.param.dump); });

} // namespace
