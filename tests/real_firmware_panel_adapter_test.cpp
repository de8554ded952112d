// The driver on each real notebook's own tables, with no ACPI patch: the brightness keys reach it
// through the display output that the notebook's own query notifies (0x86, 0x87), and a change
// of power source through the AC adapter's 0x80 and its _PSR; `patch` leaves those queries as
// they are. A patch made before the driver heard them (each query also telling the VPC device)
// still steps the panel once a press.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct HeardNotebook {
    std::string dump;
    bool brightnessUp;
    bool brightnessDown;
    bool powerSource;
    // Why what does not reach the driver does not.
    std::string why;
    // The query that a patch makes tell the driver (a step that only its AML was seen to hold),
    // or empty where the driver hears every query without one.
    std::string patched = "";
};

void PrintTo(const HeardNotebook &notebook, std::ostream *out) { *out << notebook.dump; }

// The tables' _OSI calls answer as macOS does: the Z580's queries notify its panel only for
// Windows Vista and later (If (OSYS >= 0x07D6)), so on a Mac they notify nothing.
const HeardNotebook kNotebooks[] = {
    {realfw::kIdeapad3, true, true, true, ""},
    {realfw::kIdeapad330, true, true, true, ""},
    {realfw::kIdeapad330S, true, false, true,
     "_Q02 notifies the panel only when the graphics' CBLV reads 9 or more, and it reads 0 under the interpreter",
     "\\_SB.PCI0.LPCB.H_EC._Q02"},
    // With macOS's _OSI answers its _INI leaves OSYS 0x07D0, and _Q70/_Q71/_Q90/_Q91 notify the
    // panel only if OSYS >= 0x07D6: the patch makes the steps their AML holds reach the driver.
    {realfw::kZ580, false, false, true,
     "_Q70/_Q71 notify the panel only if OSYS >= 0x07D6, and with macOS's _OSI answers its _INI leaves OSYS 0x07D0",
     "\\_SB.PCI0.LPCB.EC0._Q"},
    {realfw::kLegion5, true, true, true, ""},
    {realfw::kLegionY540, true, true, true, ""},
    {realfw::kB570e, true, true, true, ""},
    {realfw::kG50, true, true, false,
     "on battery its _PSR calls the graphics' ALIB, whose loop polls what the harness does not answer, so the "
     "driver's read of it fails"},
    {realfw::kYogaSlim7, true, true, false,
     "_PSR calls \\_SB.ALIB, whose A026 returns no value to it (AE_AML_NO_RETURN_VALUE), so the driver's read fails"},
};

const char *const kScenario = "load\npress brightness-up\nwait 1s\npress brightness-down\nwait 1s\n"
                              "press power-battery\nwait 1s\npress power-ac\nwait 1s\npress power-ac\nwait 1s\n";

// What one press made the OS do: its brightness keys' presses and the panel's values after it.
struct Pressed {
    int upKeys = 0, downKeys = 0;
    std::vector<unsigned> panel;
    bool rose() const { return !panel.empty() && std::is_sorted(panel.begin(), panel.end()) && panel.front() > start; }
    bool fell() const {
        return !panel.empty() && std::is_sorted(panel.rbegin(), panel.rend()) && panel.front() < start;
    }
    bool stepped(bool up) const {
        unsigned before = start;
        for (unsigned value : panel) {
            if (up ? value > before : value < before)
                return true;
            before = value;
        }
        return false;
    }
    unsigned start = 0;
};

// Each press of the scenario in order, the panel starting at the profile's 512.
std::vector<Pressed> presses(const std::string &transcript) {
    std::vector<Pressed> seen;
    unsigned panel = 512;
    for (const std::string &line : untimed(transcript)) {
        if (line.rfind("sim press ", 0) == 0) {
            seen.emplace_back();
            seen.back().start = panel;
        } else if (seen.empty()) {
            continue;
        } else if (line == "key 77 down") {
            ++seen.back().upKeys;
        } else if (line == "key 79 down") {
            ++seen.back().downKeys;
        } else if (line.rfind("os brightness ", 0) == 0) {
            panel = static_cast<unsigned>(std::stoul(line.substr(14)));
            seen.back().panel.push_back(panel);
        }
    }
    return seen;
}

class RealFirmwareHears : public testing::TestWithParam<HeardNotebook> {};

TEST_P(RealFirmwareHears, BrightnessKeysAndPowerSourceReachTheDriverWithoutThePatch) {
    const HeardNotebook &notebook = GetParam();
    std::string dump = (realfw::kFirmwareDir / notebook.dump).string();
    SimulatorRun run = simulate({"--firmware", dump, "--pref", "DimBacklightOnAC/DC=true", "-"}, kScenario);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Pressed> seen = presses(run.out);
    ASSERT_EQ(seen.size(), 5u) << run.out;
    const Pressed &up = seen[0], &down = seen[1], &battery = seen[2], &ac = seen[3], &again = seen[4];
    // The driver's key through its virtual keyboard, once a press, and the OS's brightness.
    EXPECT_EQ(up.upKeys == 1 && up.stepped(true), notebook.brightnessUp) << notebook.why << "\n" << run.out;
    EXPECT_EQ(down.downKeys == 1 && down.stepped(false), notebook.brightnessDown) << notebook.why << "\n" << run.out;
    // Dimmed on battery and raised on AC, each once; plugged in again, nothing changes.
    EXPECT_EQ(battery.fell() && ac.rose(), notebook.powerSource) << notebook.why << "\n" << run.out;
    EXPECT_TRUE(again.panel.empty() && again.upKeys == 0 && again.downKeys == 0) << run.out;

    // The patch leaves every query that the driver hears as it is, and writes nothing where
    // that is all; where a query only holds its step, the kit makes that press reach the driver once.
    sim::TempFolder folder;
    std::filesystem::path patchDir = folder.path() / "patch";
    SimulatorRun patch = simulate({"patch", dump, "-o", patchDir.string()});
    EXPECT_EQ(patch.status, 0) << patch.err;
    std::vector<std::string> said = lines(patch.out);
    ASSERT_FALSE(said.empty());
    for (const std::string &line : said) {
        if (line.rfind(notebook.patched.empty() ? "nothing left" : notebook.patched, 0) != 0 &&
            line.find("cannot be shown") == std::string::npos && line.rfind("wrote ", 0) != 0) {
            EXPECT_NE(line.find(", which the driver hears itself: left as it is"), std::string::npos) << line;
        }
    }
    if (notebook.patched.empty()) {
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said[said.size() - 2], "nothing left to patch: the driver hears every query of the panel and the "
                                         "AC adapter without it, so the kit holds no ACPI patch");
        EXPECT_FALSE(std::filesystem::exists(patchDir / "SSDT-MARVANE.aml"));
        return;
    }
    SimulatorRun kit = simulate({"--firmware", dump, "--patch", patchDir.string(), "--pref", "DimBacklightOnAC/DC=true",
                                 "-"},
                                kScenario);
    ASSERT_EQ(kit.status, 0) << kit.err;
    std::vector<Pressed> withKit = presses(kit.out);
    ASSERT_EQ(withKit.size(), 5u) << kit.out;
    EXPECT_EQ(withKit[0].upKeys, 1) << kit.out;
    EXPECT_EQ(withKit[1].downKeys, 1) << kit.out;
    EXPECT_TRUE(withKit[1].stepped(false)) << kit.out;
    EXPECT_TRUE(withKit[2].fell() && withKit[3].rose()) << kit.out;
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwareHears, testing::ValuesIn(kNotebooks),
                         [](const auto &info) { return realfw::shortName(info.param.dump); });

// The Z580 with the patch of an older driver, which made each of its panel and adapter queries
// also notify the VPC device: a press reaches the driver twice (0x86 and 0x12, 0x80 and 0x58)
// and steps the panel once; the verdict with it installed says so. Its owner's boot loader
// answers _OSI as Windows: only then do its queries notify the panel.
TEST(RealFirmwareOlderPatch, APressHeardTwiceStepsOnce) {
    std::filesystem::path dump = realfw::kFirmwareDir / realfw::kZ580;
    sim::PatchDescription description = [&] {
        sim::AcpiExecFirmware tables(dump, sim::OsiAnswers::Windows);
        return sim::describePatch(sim::probeEcQueries(tables));
    }();
    description.queries = description.heard;
    sim::TempFolder folder;
    sim::writeAcpiPatch(sim::makeAcpiPatch(sim::readFirmwareTables(dump), description), folder.path());

    SimulatorRun run = simulate({"--firmware", dump.string(), "--patch", folder.path().string(), "--osi", "windows",
                                 "--pref", "DimBacklightOnAC/DC=true", "-"},
                                "press brightness-up\nwait 1s\npress power-battery\nwait 1s\n");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> said = untimed(run.out);
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "sim brightness-up runs \\_SB.PCI0.LPCB.EC0._Q70 (SSDT FNKEYS): 0x86 to \\_SB.PCI0.GFX0.DD02, "
                        "0x12 to the VPC device"),
              said.end())
        << run.out;
    std::vector<Pressed> seen = presses(run.out);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].upKeys, 1) << run.out;
    EXPECT_EQ(seen[0].panel, std::vector<unsigned>{576}) << run.out;
    // One burst of four levels down, not two.
    EXPECT_EQ(seen[1].panel, (std::vector<unsigned>{512, 448, 384, 320})) << run.out;

    SimulatorRun verdict = simulate({"inspect", dump.string(), "--patch", folder.path().string(), "--osi", "windows"});
    ASSERT_EQ(verdict.status, 0) << verdict.err;
    for (const char *row : {"  brightness down               works with the patch\n",
                            "  brightness up                 works with the patch\n",
                            "  dimming on AC power           works with the patch\n",
                            "  dimming on battery            works with the patch\n",
                            "  radio key                     works\n"})
        EXPECT_NE(verdict.out.find(row), std::string::npos) << row << verdict.out;
}

} // namespace
