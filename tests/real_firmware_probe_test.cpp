// What the query probe finds of the AC adapter's queries and of the display steps that a
// query's AML holds, on small notebooks of one class each and on the nine real ones; and the
// change of power source, which runs the adapter's queries on the notebook's own tables.
#include "firmware_classes.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AmlBranches.h"
#include "sim/acpica/EcQueryProbe.h"
#include "sim/acpica/KeyQueries.h"
#include "sim/acpica/PowerSourceBit.h"
#include "sim/scenario/OwnTables.h"

#include <host/Contexts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

const sim::EcQuery &queryAt(const sim::EcQueryFinding &finding, const std::string &path) {
    auto found = std::find_if(finding.queries.begin(), finding.queries.end(),
                              [&](const sim::EcQuery &query) { return query.path == path; });
    EXPECT_NE(found, finding.queries.end()) << path;
    return *found;
}

uint64_t powerSource(sim::AcpiExecFirmware &tables, const std::string &adapter) {
    uint64_t onAc = 2;
    EXPECT_EQ(tables.evaluateAt(adapter + "._PSR", {}, onAc), host::kAcpiSuccess);
    return onAc;
}

// The charger's _Q50 and _Q51 set the fan key's and the battery key's bits: they are the
// adapter's, and no key is proven with them; the battery key has a query of its own.
TEST(EcQueryProbe, ChargerQueriesThatSetKeyBitsAreNoKeysQueries) {
    sim::AcpiExecFirmware tables(classes::compiled("charger-key-bits.asl"));
    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    EXPECT_EQ(finding.adapterQueries, (std::vector<std::string>{"\\_SB.EC0._Q50", "\\_SB.EC0._Q51"}));
    EXPECT_EQ(queryAt(finding, "\\_SB.EC0._Q50").events, 0x02);
    EXPECT_EQ(queryAt(finding, "\\_SB.EC0._Q51").events, 0x04);
    EXPECT_FALSE(queryAt(finding, "\\_SB.EC0._Q2A").notifiesAdapter);
    EXPECT_EQ(finding.chargerEvents(), 0x06);

    sim::KeyRoute fan = sim::routeOfKey(finding, 0x02, 0);
    EXPECT_EQ(fan.query, nullptr);
    ASSERT_NE(fan.byCharger, nullptr);
    EXPECT_EQ(fan.byCharger->path, "\\_SB.EC0._Q50");
    EXPECT_EQ(fan.why, "no EC query sets event bit 0x2 but the AC adapter's \\_SB.EC0._Q50 (plugging in the charger or "
                       "pulling it does what the key does), and VPCR reads the event word from no EC register");
    sim::KeyRoute battery = sim::routeOfKey(finding, 0x04, 0);
    ASSERT_NE(battery.query, nullptr);
    EXPECT_EQ(battery.query->path, "\\_SB.EC0._Q2A");
    ASSERT_NE(battery.byCharger, nullptr);
    EXPECT_EQ(battery.byCharger->path, "\\_SB.EC0._Q51");
}

// The first of the adapter's queries aborts before its Notify, on a method that no table
// defines: it is the adapter's all the same, and a change of power source runs the next.
TEST(OwnPowerSource, RunsTheAdaptersQueriesUntilOneNotifiesItWithoutAborting) {
    sim::AcpiExecFirmware tables(classes::compiled("adapter-first-aborts.asl"));
    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    EXPECT_EQ(finding.adapterQueries, (std::vector<std::string>{"\\_SB.EC0._Q25", "\\_SB.EC0._Q37", "\\_SB.EC0._Q38"}));
    const sim::EcQuery &first = queryAt(finding, "\\_SB.EC0._Q25");
    EXPECT_EQ(first.failure, "AE_NOT_FOUND");
    EXPECT_TRUE(first.notifications.empty());

    std::unique_ptr<sim::Notebook> notebook = sim::notebookOnTables(tables);
    notebook->load();
    host::runUntilIdle();
    EXPECT_EQ(sim::pressOwnKey(*notebook, tables, finding, "power-battery", 0, 0x58),
              "power-battery clears EC register 163 bit 0x80 (\\_SB.EC0.ADPT, which \\_SB.ADP0._PSR reads) and runs "
              "\\_SB.EC0._Q37 (DSDT ADPABORT): 0x80 to \\_SB.ADP0 (before it, \\_SB.EC0._Q25 aborts with AE_NOT_FOUND)");
    host::runUntilIdle();
    EXPECT_EQ(powerSource(tables, "\\_SB.ADP0"), 0u);
    notebook->unload();
    EXPECT_EQ(notebook->objectsAlive(), 0);
}

// A query whose AML holds both steps, one in each branch, depends on what its condition reads
// and counts for neither direction alone; one that holds a single step depends on nothing.
TEST(EcQueryProbe, AQueryThatStepsEitherWayNamesTheStateItChoosesOn) {
    sim::AcpiExecFirmware tables(classes::compiled("step-either-way.asl"));
    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    const std::string display = "\\_SB.GFX0.DD1F";
    struct Case {
        const char *query;
        std::vector<sim::DeviceNotification> steps;
        const char *decidesOn;
    };
    const Case cases[] = {
        {"\\_SB.EC0._Q1C", {{display, 0x86}, {display, 0x87}}, "\\_SB.EC0.BRUP"},
        {"\\_SB.EC0._Q1D", {{display, 0x86}, {display, 0x87}}, "LGreater (Local0, 0x05), LLess (Local0, 0x02)"},
        {"\\_SB.EC0._Q1E", {{display, 0x87}, {display, 0x86}}, "\\BLVL"},
        {"\\_SB.EC0._Q20", {{display, 0x86}, {display, 0x87}}, "\\_SB.EC0.LBRT"},
        {"\\_SB.EC0._Q1F", {{display, 0x86}}, ""},
    };
    for (const Case &row : cases) {
        const sim::EcQuery &query = queryAt(finding, row.query);
        EXPECT_EQ(query.amlSteps, row.steps) << row.query;
        EXPECT_EQ(query.stepDecidesOn, row.decidesOn) << row.query;
    }
    // With the EC's bit clear, _Q1C steps down only here: what it sent is not all it can send.
    EXPECT_EQ(queryAt(finding, "\\_SB.EC0._Q1C").notifications, (std::vector<sim::DeviceNotification>{{display, 0x87}}));
}

// Which If chooses, where Ifs nest: the innermost one whose branches hold one step each, before
// an If that holds one step while the other stands outside it.
TEST(AmlBranches, TheInnermostIfThatChoosesBetweenTwoThings) {
    auto holds = [](const char *word) {
        return [word](const std::string &code) { return code.find(word) != std::string::npos; };
    };
    struct Case {
        const char *code;
        std::vector<std::string> conditions;
    };
    const Case cases[] = {
        {"If (X) { If (A) { UP } Else { DOWN } }", {"A"}},
        {"If (X) { If (A) { UP } } Else { DOWN }", {"X"}},
        {"If (A) { Store (One, B) } ElseIf (B) { UP } Else { DOWN }", {"A", "B"}},
        {"If (A) { UP Return (Zero) } DOWN", {"A"}},
        {"If (A) { UP } Else { UP }", {}},
        {"UP DOWN", {}},
    };
    for (const Case &row : cases)
        EXPECT_EQ(sim::conditionsChoosing(row.code, holds("UP"), holds("DOWN")), row.conditions) << row.code;
}

// _PSR reads its bit as "ECRD (RefOf (ACST))": the bit is found as a plain field's is, and a
// change of power source moves it.
TEST(PowerSourceBit, FollowsAHelperThatReadsTheFieldByReference) {
    sim::AcpiExecFirmware tables(classes::compiled("psr-through-helper.asl"));
    std::optional<sim::PowerSourceBit> bit = sim::powerSourceBit(tables, "\\_SB.ADP0");
    ASSERT_TRUE(bit);
    EXPECT_EQ(bit->field, "\\_SB.EC0.ACST");
    EXPECT_TRUE(bit->inEcRegister);
    EXPECT_EQ(bit->address, 0x40u);
    EXPECT_EQ(bit->mask, 0x08);

    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    std::unique_ptr<sim::Notebook> notebook = sim::notebookOnTables(tables);
    EXPECT_EQ(powerSource(tables, "\\_SB.ADP0"), 1u) << "the notebook starts on AC power";
    notebook->load();
    host::runUntilIdle();
    EXPECT_EQ(sim::pressOwnKey(*notebook, tables, finding, "power-battery", 0, 0x58),
              "power-battery clears EC register 64 bit 0x08 (\\_SB.EC0.ACST, which \\_SB.ADP0._PSR reads) and runs "
              "\\_SB.EC0._Q37 (DSDT PSRHELP): 0x80 to \\_SB.ADP0");
    host::runUntilIdle();
    EXPECT_EQ(powerSource(tables, "\\_SB.ADP0"), 0u);
    notebook->unload();
    EXPECT_EQ(notebook->objectsAlive(), 0);
}

// What the probe finds on the nine real notebooks: the adapter's queries (several on most; the
// first never aborts, but the 330S's only one aborts after its Notify), the B570e's charger
// query that sets the battery key's bit, and no query that holds both display steps.
struct AdapterQueries {
    std::string dump;
    std::vector<std::string> queries;  // their last segments, in namespace order
    uint16_t chargerEvents;
};

void PrintTo(const AdapterQueries &notebook, std::ostream *out) { *out << notebook.dump; }

const AdapterQueries kRealNotebooks[] = {
    {realfw::kIdeapad330, {"_Q25", "_Q37", "_Q38"}, 0},   {realfw::kZ580, {"_Q26", "_Q27"}, 0},
    {realfw::kIdeapad330S, {"_Q0A"}, 0},                  {realfw::kG50, {"_Q37", "_Q38"}, 0},
    {realfw::kLegion5, {"_Q25", "_Q37", "_Q38"}, 0},      {realfw::kB570e, {"_Q50", "_Q51", "_Q5C"}, 0x04},
    {realfw::kIdeapad3, {"_Q25", "_Q37", "_Q38"}, 0},     {realfw::kLegionY540, {"_Q25", "_Q37", "_Q38"}, 0},
    {realfw::kYogaSlim7, {"_Q25", "_Q37", "_Q38"}, 0},
};

class RealAdapterQueries : public testing::TestWithParam<AdapterQueries> {};

TEST_P(RealAdapterQueries, EveryQueryOfTheAdapterAndNoStepEitherWay) {
    sim::AcpiExecFirmware tables(realfw::kFirmwareDir / GetParam().dump);
    sim::EcQueryFinding finding = sim::probeEcQueries(tables);
    std::vector<std::string> segments;
    for (const std::string &path : finding.adapterQueries)
        segments.push_back(path.substr(path.rfind('.') + 1));
    EXPECT_EQ(segments, GetParam().queries);
    EXPECT_EQ(finding.chargerEvents(), GetParam().chargerEvents);
    for (const sim::EcQuery &query : finding.queries) {
        std::set<uint32_t> codes;
        for (const sim::DeviceNotification &step : query.amlSteps)
            codes.insert(step.code);
        EXPECT_LE(codes.size(), 1u) << query.path;
        EXPECT_EQ(query.stepDecidesOn, "") << query.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealAdapterQueries, testing::ValuesIn(kRealNotebooks),
                         [](const auto &info) { return realfw::shortName(info.param.dump); });

} // namespace
