// The verdict on small notebooks of one class each (tests/firmware/classes): each row read from
// what the driver did on the notebook's own tables.
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"
#include "sim/scenario/FirmwareInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

const std::filesystem::path kClasses = MARVANE_TESTS_DIR "/firmware/classes";

// The inspection of the notebook that this class's ASL makes.
sim::FirmwareInspection inspectClass(const std::string &source) {
    sim::TempFolder folder;
    std::ifstream in(kClasses / source);
    sim::compileAsl(std::string(std::istreambuf_iterator<char>(in), {}), folder.path(), "dsdt");
    return sim::inspectFirmware(folder.path());
}

const sim::VerdictRow &row(const std::vector<sim::VerdictRow> &verdict, const std::string &feature) {
    auto found = std::find_if(verdict.begin(), verdict.end(), [&](const sim::VerdictRow &r) { return r.feature == feature; });
    if (found == verdict.end())
        throw std::runtime_error("no row " + feature);
    return *found;
}

// The radios switched by SWFD and SBTD: the driver calls them at its start and on the radio key.
TEST(ClassVerdict, RadiosSwitchedByTheirMethodsWork) {
    sim::FirmwareInspection inspection = inspectClass("radio-methods.asl");
    for (const char *feature : {"WiFi at boot", "Bluetooth at boot", "radio key"})
        EXPECT_EQ(row(inspection.verdict, feature).outcome, sim::VerdictRow::Outcome::Works)
            << feature << ": " << row(inspection.verdict, feature).why;
    EXPECT_EQ(row(inspection.verdict, "hotkey mode at boot").outcome, sim::VerdictRow::Outcome::NeverReaches);
}

struct ClassRow {
    const char *source;
    const char *feature;
    sim::VerdictRow::Outcome outcome;
    const char *why;  // a part of the row's why
};

void PrintTo(const ClassRow &row, std::ostream *out) { *out << row.source << ": " << row.feature; }

class ClassVerdictRow : public testing::TestWithParam<ClassRow> {};

TEST_P(ClassVerdictRow, SaysWhatTheOwnerWillSee) {
    const ClassRow &expected = GetParam();
    // Each notebook is inspected once for all its rows.
    static std::map<std::string, sim::FirmwareInspection> inspected;
    if (!inspected.count(expected.source))
        inspected.emplace(expected.source, inspectClass(expected.source));
    const sim::VerdictRow &found = row(inspected.at(expected.source).verdict, expected.feature);
    EXPECT_EQ(found.outcome, expected.outcome) << found.why;
    EXPECT_NE(found.why.find(expected.why), std::string::npos) << found.why;
}

using Outcome = sim::VerdictRow::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Classes, ClassVerdictRow,
    testing::Values(
        // The first query of the adapter aborts; a later one is the change of power source, and
        // the panel moves each way.
        ClassRow{"adapter-first-aborts.asl", "dimming on AC power", Outcome::Works, ""},
        ClassRow{"adapter-first-aborts.asl", "dimming on battery", Outcome::Works, ""},
        ClassRow{"psr-through-helper.asl", "dimming on AC power", Outcome::Works, ""},
        ClassRow{"psr-through-helper.asl", "dimming on battery", Outcome::Works, ""},
        // The charger's queries set the fan key's and the battery key's bits: the verdict says
        // so, and the fan key, which has no query of its own, is not proven by them.
        ClassRow{"charger-key-bits.asl", "plugging in the charger", Outcome::PressesKeys,
                 "\\_SB.EC0._Q50 sets 0x2, \\_SB.EC0._Q51 sets 0x4, which the driver reads as the fan key and the "
                 "battery key"},
        ClassRow{"charger-key-bits.asl", "fan key", Outcome::NeverReaches, "no EC query sets event bit 0x2"},
        // The battery key's own query reaches the driver, which has no method to set it with.
        ClassRow{"charger-key-bits.asl", "battery key", Outcome::Fails,
                 "the driver reads bit 0x4 but does nothing for it on this notebook"},
        // Queries that step either way by a state they read prove neither brightness key.
        ClassRow{"step-either-way.asl", "brightness down", Outcome::DependsOnState, "\\_SB.EC0._Q1C by \\_SB.EC0.BRUP"},
        ClassRow{"step-either-way.asl", "brightness up", Outcome::DependsOnState, "\\_SB.EC0._Q20 by \\_SB.EC0.LBRT"}));

// The brightness queries decide on what _INI made of _OSI: on macOS only the one for "Darwin"
// steps the panel, with an _OSI patch only the one for Windows. The step that the other holds
// in its AML the ACPI patch can make reach the driver.
TEST(ClassVerdict, AnOsiPatchRowSaysWhatThePatchChanges) {
    sim::FirmwareInspection inspection = inspectClass("osys-gated-notify.asl");
    EXPECT_EQ(row(inspection.verdict, "brightness down").outcome, Outcome::Works);
    EXPECT_EQ(row(inspection.verdict, "brightness up").outcome, Outcome::NeedsPatch);
    EXPECT_EQ(row(inspection.withOsiPatch, "brightness down").outcome, Outcome::NeedsPatch);
    EXPECT_EQ(row(inspection.withOsiPatch, "brightness up").outcome, Outcome::Works);
    std::vector<std::string> text = sim::inspectionText(inspection);
    auto up = std::find_if(text.begin(), text.end(),
                           [](const std::string &line) { return line.rfind("  brightness up ", 0) == 0; });
    ASSERT_NE(up, text.end());
    EXPECT_EQ(*(up + 1), "    with an _OSI patch" + std::string(10, ' ') + "works");
}

} // namespace
