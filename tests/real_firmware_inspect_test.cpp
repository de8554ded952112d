// The owner's report on a notebook's own tables: device, methods, routes and the driver's start.
#include "real_firmware_dumps.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/process/TempFolder.h"
#include "sim/scenario/FirmwareInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using realfw::kIdeapad330;
using realfw::kZ580;

class RealFirmwareInspection : public testing::TestWithParam<std::string> {};

TEST_P(RealFirmwareInspection, ReportsTheDeviceTheRoutesAndTheBoot) {
    bool z580 = GetParam() == kZ580;
    std::vector<std::string> expected{
        "VPC device: \\_SB.PCI0.LPCB.EC0.VPC0",
        "methods present: VPCR VPCW _CFG SBMC GBMD SALS",
        "methods absent: CFG GNBM SWFD SBTD SBCM SFCM",
        "WiFi: EC register 21 (no SWFD)",
        "Bluetooth: EC register 23 (no SBTD)",
        "battery conservation: method SBMC; the battery key reads the state from GBMD first",
        "hotkey mode: method SALS",
        "fan auto control: none (no SFCM): the fan-mode cycle only switches the fan, EC register 34",
        z580 ? "hotkey notification: 0x80 from \\_SB.PCI0.LPCB.EC0._Q90 \\_SB.PCI0.LPCB.EC0._Q91 \\_SB.PCI0.LPCB.EC0._Q41"
             : "hotkey notification: 0x80 from \\_SB.PCI0.LPCB.EC0._Q11 \\_SB.PCI0.LPCB.EC0._Q12 \\_SB.PCI0.LPCB.EC0._Q44",
        "event word: VPCR reads EC registers 16 and 26",
        z580 ? "display outputs: \\_SB.PCI0.PEG0.PEGP.DD02 \\_SB.PCI0.GFX0.DD02 (the driver hears their brightness "
               "steps, 0x86 and 0x87)"
             : "display outputs: \\_SB.PCI0.GFX0.DD1F (the driver hears their brightness "
               "steps, 0x86 and 0x87)",
        z580 ? "AC adapter: \\_SB.ACAD (the driver hears its 0x80 and reads its _PSR)"
             : "AC adapter: \\_SB.ADP0 (the driver hears its 0x80 and reads its _PSR)",
        "notebook series: 0, the default (no GNBM)",
        // Its SBMC returns no value, which the kernel's integer evaluation takes as a failure.
        z580 ? "boot: Marvane: Failed to enable battery conservation mode" : "boot: no time-out or failure line",
    };
    if (z580)
        expected.push_back("SBMC returns no value: the kernel's integer evaluation fails, though the EC gets the command");
    EXPECT_EQ(sim::inspectFirmware(realfw::kFirmwareDir / GetParam()).report, expected);
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwareInspection, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return realfw::shortName(info.param); });

// The B570e's SBMC and SALS return no value either, and change no EC register.
TEST(RealFirmwareInspectionNoValue, SaysWhetherTheEcGotACommand) {
    std::vector<std::string> report = sim::inspectFirmware(realfw::kFirmwareDir / realfw::kB570e).report;
    std::vector<std::string> tail(report.end() - 2, report.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "SBMC returns no value: the kernel's integer evaluation fails; its AML changes no EC register",
                        "SALS returns no value: the kernel's integer evaluation fails; its AML changes no EC register",
                    }));
}

TEST(RealFirmwareInspectionInput, FileThatIsNoDumpIsAClearError) {
    sim::TempFolder folder;
    std::ofstream(folder.path() / "notes.txt") << "a shopping list, not a dump\n";
    try {
        sim::inspectFirmware(folder.path() / "notes.txt");
        ADD_FAILURE() << "inspected";
    } catch (const sim::FirmwareError &error) {
        EXPECT_NE(std::string(error.what()).find("not an acpidump text"), std::string::npos) << error.what();
    }
}

// The verdict, from running the driver: what works, what logs a failure and why, and what
// never reaches it and why.
TEST(RealFirmwareVerdict, EachRowSaysWhatTheDriverDidOnTheNotebook) {
    using Outcome = sim::VerdictRow::Outcome;
    const std::string works = "works", failure = "failure", never = "never", patch = "patch", dropped = "dropped";
    const std::map<std::string, std::map<std::string, std::string>> expected{
        // The power source reaches the driver through the AC adapter, with no patch; the
        // brightness keys need the patch: on a Mac (OSYS 0x07D0) its queries notify no display
        // output, though their AML holds the steps.
        {kZ580,
         {{"WiFi at boot", works}, {"battery conservation at boot", failure}, {"hotkey mode at boot", works},
          {"radio key", works}, {"touchpad key", works}, {"brightness up", patch}, {"dimming on battery", works},
          {"dimming on AC power", works}, {"video mirror key", dropped}}},
        {realfw::kB570e,
         {{"battery conservation at boot", failure}, {"hotkey mode at boot", failure}, {"radio key", works},
          {"touchpad key", works}, {"brightness down", works}}},
        {kIdeapad330, {{"battery conservation at boot", works}, {"radio key", works}, {"fan key", works}}},
        {realfw::kIdeapad330S, {{"brightness up", works}, {"brightness down", patch}}},
    };
    for (const auto &[dump, rows] : expected) {
        sim::FirmwareInspection inspection = sim::inspectFirmware(realfw::kFirmwareDir / dump);
        for (const auto &[feature, outcome] : rows) {
            auto row = std::find_if(inspection.verdict.begin(), inspection.verdict.end(),
                                    [&feature = feature](const sim::VerdictRow &r) { return r.feature == feature; });
            ASSERT_NE(row, inspection.verdict.end()) << dump << ": " << feature;
            Outcome want = outcome == works     ? Outcome::Works
                           : outcome == failure ? Outcome::WorksWithFailureLine
                           : outcome == patch   ? Outcome::NeedsPatch
                           : outcome == dropped ? Outcome::DroppedByOs
                                                : Outcome::NeverReaches;
            EXPECT_EQ(row->outcome, want) << dump << ": " << feature << ": " << row->why;
            EXPECT_EQ(row->why.empty(), want == Outcome::Works) << dump << ": " << feature;
        }
        if (dump == realfw::kB570e) {
            auto hotkey = std::find_if(inspection.verdict.begin(), inspection.verdict.end(),
                                       [](const sim::VerdictRow &r) { return r.feature == "hotkey mode at boot"; });
            EXPECT_EQ(hotkey->why, "the kernel log shows \"Marvane: Failed to Toggle Hotkey mode\": SALS returns no "
                                   "value on this notebook, and its AML changes no EC register");
        }
        if (dump == realfw::kIdeapad330S) {
            auto down = std::find_if(inspection.verdict.begin(), inspection.verdict.end(),
                                     [](const sim::VerdictRow &r) { return r.feature == "brightness down"; });
            EXPECT_EQ(down->why.rfind("no EC query notifies the VPC device with 0x11 or a display output with its "
                                      "brightness step; the ACPI patch (marvane-sim patch) makes "
                                      "\\_SB.PCI0.LPCB.H_EC._Q02 tell the driver, though that cannot be shown here: "
                                      "\\_SB.PCI0.LPCB.H_EC._Q02 holds 0x87 to \\_SB.PCI0.GFX0.DD1F in its AML, but "
                                      "raised twice here it sent no step",
                                      0),
                      0u)
                << down->why;
        }
    }
}

TEST(RealFirmwareVerdict, TextEndsWithTheTableAndJsonHoldsTheSameRows) {
    sim::FirmwareInspection inspection{{"VPC device: \\X"},
                                       {{"radio key", sim::VerdictRow::Outcome::Works, ""},
                                        {"brightness up", sim::VerdictRow::Outcome::NeverReaches, "no \"query\""}}};
    EXPECT_EQ(sim::inspectionText(inspection),
              (std::vector<std::string>{"VPC device: \\X", "verdict:", "  radio key      works",
                                        "  brightness up  never reaches the driver: no \"query\""}));
    sim::FirmwareInspection patched{{}, {{"brightness up", sim::VerdictRow::Outcome::NeedsPatch, "_Q12"},
                                         {"brightness down", sim::VerdictRow::Outcome::WorksWithPatch, ""}}};
    EXPECT_EQ(sim::inspectionText(patched),
              (std::vector<std::string>{"verdict:", "  brightness up    needs the ACPI patch: _Q12",
                                        "  brightness down  works with the patch"}));
    EXPECT_EQ(sim::inspectionJson(inspection),
              "{\"report\":[\"VPC device: \\\\X\"],\"verdict\":[{\"feature\":\"radio key\",\"outcome\":\"works\","
              "\"why\":\"\"},{\"feature\":\"brightness up\",\"outcome\":\"never reaches the driver\","
              "\"why\":\"no \\\"query\\\"\"}]}");
    using Outcome = sim::VerdictRow::Outcome;
    // A byte of the tables' own names, as the text shows it: a JSON reader prints one line a row.
    sim::FirmwareInspection odd{{"VPC device: \\_SB.V\nC0"}, {{"radio key", Outcome::NeverReaches, "\\_SB.Q\n1"}}};
    EXPECT_EQ(sim::inspectionJson(odd), "{\"report\":[\"VPC device: \\\\_SB.V\\\\x0aC0\"],\"verdict\":[{\"feature\":"
                                        "\"radio key\",\"outcome\":\"never reaches the driver\",\"why\":"
                                        "\"\\\\_SB.Q\\\\x0a1\"}]}");
    // With the _OSI patch's rows: a second row beneath each that it changes, and all of them in JSON.
    sim::FirmwareInspection both{{},
                                 {{"radio key", Outcome::Works, ""}, {"brightness up", Outcome::NeverReaches, "no query"}},
                                 {{"radio key", Outcome::Works, ""}, {"brightness up", Outcome::Works, ""}}};
    EXPECT_EQ(sim::inspectionText(both),
              (std::vector<std::string>{"verdict:", "  radio key             works",
                                        "  brightness up         never reaches the driver: no query",
                                        "    with an _OSI patch  works"}));
    EXPECT_EQ(sim::inspectionJson(both),
              "{\"report\":[],\"verdict\":[{\"feature\":\"radio key\",\"outcome\":\"works\",\"why\":\"\"},"
              "{\"feature\":\"brightness up\",\"outcome\":\"never reaches the driver\",\"why\":\"no query\"}],"
              "\"withOsiPatch\":[{\"feature\":\"radio key\",\"outcome\":\"works\",\"why\":\"\"},"
              "{\"feature\":\"brightness up\",\"outcome\":\"works\",\"why\":\"\"}]}");
}

} // namespace
