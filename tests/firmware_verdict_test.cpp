// The verdict on small notebooks of one class each (tests/firmware/classes): each row read from
// what the driver did on the notebook's own tables.
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"
#include "sim/scenario/FirmwareInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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

} // namespace
