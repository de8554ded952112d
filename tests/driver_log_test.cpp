// The driver's log read by its own formats: a line is told by the format that prints it, so
// that rewording a message moves the simulator's reading with it.
#include "NotebookTest.h"

#include "core/LogMessages.h"
#include "sim/text/DriverLog.h"
#include "sim/timeline/Lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Printed = std::optional<std::vector<std::string>>;

struct FormatCase {
    const char *name;
    const char *format;
    const char *line;
    Printed printed;
};

void PrintTo(const FormatCase &c, std::ostream *out) { *out << c.name; }

class DriverLogFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(DriverLogFormat, MatchesTheLinesItPrintsAndNoOthers) {
    const FormatCase &c = GetParam();
    EXPECT_EQ(sim::matchLogFormat(c.format, c.line), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverLogFormat,
    testing::Values(
        FormatCase{"RadioByMethod", kLogRadioToggled, "Marvane: WiFi Enabled (0x1)",
                   std::vector<std::string>{"Marvane", "WiFi", "Enabled", "1"}},
        // The name may hold blanks: the texts around a %s decide where it ends.
        FormatCase{"NameWithBlanks", kLogDeviceSetFailed, "Marvane: Failed to set Battery conservative mode device status",
                   std::vector<std::string>{"Marvane", "Battery conservative mode"}},
        FormatCase{"NoConversionButTheName", kLogEcWriteTimeout, "Marvane: Timeout in EC write",
                   std::vector<std::string>{"Marvane"}},
        FormatCase{"SignedAndHex", "%d at 0x%x\n", "-12 at 0x1f", std::vector<std::string>{"-12", "1f"}},
        FormatCase{"PercentSign", "%s: 100%%\n", "A: 100%", std::vector<std::string>{"A"}},
        FormatCase{"HexIsNoWord", kLogUnknownEvent, "Marvane: Unknown event 0xzz", std::nullopt},
        FormatCase{"MoreAfterTheEnd", kLogEcReadTimeout, "Marvane: Timeout in EC read, again", std::nullopt},
        FormatCase{"CutShort", kLogEcReadTimeout, "Marvane: Timeout in EC", std::nullopt},
        FormatCase{"AnotherMessage", kLogRadioToggleFailed, "Marvane: WiFi Enabled (0x1)", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// What the driver itself logs: a failure format's line is a failure, a success line is not,
// whatever words either holds.
class DriverLogFailure : public NotebookTest {};

TEST_F(DriverLogFailure, IsTheDriversFailureFormatsAndNothingElse) {
    notebook.firmware.setPresent("SWFD", true);
    notebook.firmware.setPresent("SBTD", true);
    notebook.faults.failAlways("SBTD");
    notebook.load();
    std::vector<std::string> lines = log();
    auto line = [&](const std::string &text) {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos)
                return l;
        ADD_FAILURE() << "no line with " << text;
        return std::string();
    };
    EXPECT_TRUE(sim::isDriverFailure(line("Failed to Toggle Bluetooth")));
    EXPECT_FALSE(sim::isDriverFailure(line("WiFi Enabled")));
    // The battery key's state line says "Status" and "Disabled" and tells no failure.
    EXPECT_FALSE(sim::isDriverFailure("Marvane: Current battery conservation mode State Disabled (Status 0x0), "
                                      "State found Disabled"));
    // A line of no driver format is no failure of the driver's, even with the words.
    EXPECT_FALSE(sim::isDriverFailure("Marvane: Failed"));
}

// The timeline draws red the lines of the failure formats, and no other.
TEST(DriverLogTimeline, MarksTheFailureLines) {
    std::vector<sim::TimelineEvent> events = {
        {10, {}, "log", "Marvane: Failed to Toggle WiFi", ""},
        {20, {}, "log", "Marvane: Touchpad Status Disabled (0)", ""},
        {30, {}, "log", "Marvane: Cannot find the dictionary brightness", ""},
    };
    std::vector<sim::Lane> lanes = sim::sortIntoLanes(events);
    auto log = std::find_if(lanes.begin(), lanes.end(), [](const sim::Lane &lane) { return lane.channel == "log"; });
    ASSERT_NE(log, lanes.end());
    std::vector<bool> failures;
    for (const sim::Mark &mark : log->marks)
        failures.push_back(mark.failure);
    EXPECT_EQ(failures, (std::vector<bool>{true, false, true}));
}

} // namespace
