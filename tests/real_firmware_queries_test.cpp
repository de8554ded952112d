// A notebook's own EC queries: what the probe finds each one does, and the hotkeys that run
// them on the notebook's tables.
#include "firmware_classes.h"
#include "real_firmware_dumps.h"

#include "Marvane.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/KeyQueries.h"
#include "sim/scenario/OwnTables.h"

#include <host/Contexts.h>
#include <host/Log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Ends in a dot so that a query's name can be appended: kEc + "_Q11" is a full path. It fits the
// Ideapad 330, the Z580 and the B570e alike, but not the class notebook, whose EC sits at
// \_SB.EC0.
const std::string kEc = "\\_SB.PCI0.LPCB.EC0.";

// Keeps one firmware object per path for the whole test process, so tests that name the same dump
// share it and whatever state it has reached. The map owns the objects through pointers, so a
// returned reference stays valid when further dumps are added.
sim::AcpiExecFirmware &tablesOf(const std::filesystem::path &dump) {
    static std::map<std::filesystem::path, std::unique_ptr<sim::AcpiExecFirmware>> all;
    // On the first request operator[] inserts an empty pointer, which the test below then fills.
    auto &tables = all[dump];
    if (!tables)
        tables = std::make_unique<sim::AcpiExecFirmware>(dump);
    return *tables;
}

// The result refers into the finding's own vector, so the finding must outlive it and must not be
// changed while it is in use.
const sim::EcQuery &queryAt(const sim::EcQueryFinding &finding, const std::string &path) {
    auto found = std::find_if(finding.queries.begin(), finding.queries.end(),
                              [&](const sim::EcQuery &query) { return query.path == path; });
    EXPECT_NE(found, finding.queries.end()) << path;
    return *found;
}

TEST(EcQueryProbe, FindsEventBitsThatQueriesSetInAmlNamesAndWhomTheyNotify) {
    sim::EcQueryFinding finding = sim::probeEcQueries(tablesOf(classes::compiled("query-events.asl")));
    EXPECT_EQ(finding.vpcDevice, "\\_SB.EC0.VPC0");
    EXPECT_FALSE(finding.eventWordInEcMemory);
    ASSERT_EQ(finding.queries.size(), 3u);
    const sim::EcQuery &radio = queryAt(finding, "\\_SB.EC0._Q28");
    EXPECT_EQ(radio.events, 0x2000);
    EXPECT_EQ(radio.tableSignature, "DSDT");
    EXPECT_EQ(radio.tableOemId, "QEVENTS");
    EXPECT_EQ(radio.notifications, (std::vector<sim::DeviceNotification>{{"\\_SB.EC0.VPC0", 0x80}}));
    const sim::EcQuery &adapter = queryAt(finding, "\\_SB.EC0._Q5C");
    EXPECT_EQ(adapter.events, 0x0004);
    EXPECT_EQ(adapter.notifications, (std::vector<sim::DeviceNotification>{{"\\_SB.ADP1", 0x80}, {"\\_SB.EC0.VPC0", 0x80}}));
    const sim::EcQuery &display = queryAt(finding, "\\_SB.EC0._Q11");
    EXPECT_EQ(display.events, 0);
    EXPECT_EQ(display.notifications, (std::vector<sim::DeviceNotification>{{"\\_SB.LCD0", 0x87}}));
}

// The first twin's interpreter starts with the tables' own, the next one when asked: what a
// probe finds must not depend on which it ran on, nor on how far that one had got.
TEST(EcQueryProbe, FindsTheSameOnEveryTwin) {
    // Made here and not taken from tablesOf, because a shared object may already have been probed
    // by another test, and the first probe has to be this object's first.
    sim::AcpiExecFirmware tables(realfw::kFirmwareDir / realfw::kIdeapad330);
    sim::EcQueryFinding first = sim::probeEcQueries(tables);
    sim::EcQueryFinding second = sim::probeEcQueries(tables);
    EXPECT_EQ(second.vpcDevice, first.vpcDevice);
    EXPECT_EQ(second.eventWordInEcMemory, first.eventWordInEcMemory);
    EXPECT_EQ(second.displays, first.displays);
    // Equal sizes must hold before the loop, which uses one index for both vectors. Comparing by
    // position also demands that both probes list the queries in the same order.
    ASSERT_EQ(second.queries.size(), first.queries.size());
    for (size_t i = 0; i < first.queries.size(); ++i) {
        EXPECT_EQ(second.queries[i].path, first.queries[i].path);
        EXPECT_EQ(second.queries[i].notifications, first.queries[i].notifications) << first.queries[i].path;
        EXPECT_EQ(second.queries[i].events, first.queries[i].events) << first.queries[i].path;
        EXPECT_EQ(second.queries[i].failure, first.queries[i].failure) << first.queries[i].path;
    }
}

TEST(EcQueryProbe, RealNotebooksQueriesThatNotifyTheVpcDevice) {
    // The lists are in the order the probe reports, not sorted by number: the Z580's _Q41 comes
    // after _Q90 and _Q91.
    const std::map<std::string, std::vector<std::string>> expected{
        {realfw::kIdeapad330, {kEc + "_Q11", kEc + "_Q12", kEc + "_Q44"}},
        {realfw::kZ580, {kEc + "_Q90", kEc + "_Q91", kEc + "_Q41"}},
    };
    for (const auto &[dump, queries] : expected) {
        sim::EcQueryFinding finding = sim::probeEcQueries(tablesOf(realfw::kFirmwareDir / dump));
        EXPECT_TRUE(finding.eventWordInEcMemory) << dump;
        std::vector<std::string> notifying;
        for (const sim::EcQuery &query : finding.queries)
            if (!query.codesTo(finding.vpcDevice).empty())
                notifying.push_back(query.path);
        EXPECT_EQ(notifying, queries) << dump;
    }
}

// Which query a key runs: its bit's, else (event word in EC memory) the plain hotkey query,
// preferring one that notifies nothing else; a brightness key its own code, else a display
// output's step.
TEST(KeyQueries, RouteByEventBitCodeOrTheEcMemoryFallback) {
    const std::string vpc = "\\VPC0";
    sim::EcQueryFinding finding{vpc,
                                {{"\\EC0._Q11", "DSDT", "T", {{"\\LCD", 0x87}, {vpc, 0x80}}, 0},
                                 {"\\EC0._Q28", "DSDT", "T", {{vpc, 0x80}}, 0x2000},
                                 {"\\EC0._Q44", "SSDT", "T", {{vpc, 0x80}}, 0},
                                 {"\\EC0._Q41", "DSDT", "T", {{"\\IETM", 0x86}}, 0}},
                                true};
    finding.displays = {"\\LCD"};
    EXPECT_EQ(sim::routeOfKey(finding, 0x2000, 0).query->path, "\\EC0._Q28");
    EXPECT_FALSE(sim::routeOfKey(finding, 0x2000, 0).eventInEcMemory);
    sim::KeyRoute touchpad = sim::routeOfKey(finding, 0x0020, 0);
    EXPECT_EQ(touchpad.query->path, "\\EC0._Q44");
    EXPECT_TRUE(touchpad.eventInEcMemory);
    // No query sends the VPC device 0x11: the one that steps the display output down.
    EXPECT_EQ(sim::routeOfKey(finding, 0, 0x11).query->path, "\\EC0._Q11");
    // 0x86 to a device that is no display output is no brightness step.
    sim::KeyRoute up = sim::routeOfKey(finding, 0, 0x12);
    EXPECT_EQ(up.query, nullptr);
    EXPECT_EQ(up.why, "no EC query notifies the VPC device with 0x12 or a display output with its brightness step");
    finding.eventWordInEcMemory = false;
    EXPECT_EQ(sim::routeOfKey(finding, 0x0020, 0).query, nullptr);
}

// The B570e keeps its event word in AML names: the radio key works only through _Q28.
TEST(OwnKeys, B570eRadioKeySwitchesBothRadiosThroughItsQuery) {
    sim::AcpiExecFirmware &tables = tablesOf(realfw::kFirmwareDir / realfw::kB570e);
    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    std::unique_ptr<sim::Notebook> notebook = sim::notebookOnTables(tables);
    notebook->load();
    // Work left over from loading has to finish before the log is cleared, so that the lines found
    // later come from the key press.
    host::runUntilIdle();
    host::clearLog();
    // Bit 0x2000 selects _Q28, and the code is 0 because this is no brightness key. The returned
    // text names the query, its table and what it notified.
    EXPECT_EQ(sim::pressOwnKey(*notebook, tables, finding, "radio", 0x2000, 0),
              "radio runs " + kEc + "_Q28 (DSDT SNB-CPT): 0x80 to the VPC device");
    // The driver's reaction has to run to its end before the log is read.
    host::runUntilIdle();
    std::vector<std::string> log = host::logLines();
    for (const char *line : {"Marvane: Bluetooth device Off (0x0)", "Marvane: WiFi device Off (0x0)"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    // Unloading must leave no driver object behind, so the count is taken only after it.
    notebook->unload();
    EXPECT_EQ(notebook->objectsAlive(), 0);
}

} // namespace
