// What the patch makes of each query the probe found: heard, told already, patched (from its
// runs or only from its AML), or left out because it steps either way.
#include "sim/patch/NotebookPatch.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/patch/PatchLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::DeviceNotification;
using sim::EcQuery;

const std::string kVpc = "\\_SB.EC0.VPC0", kPanel = "\\_SB.GFX0.DD1F", kAdapter = "\\_SB.ADP0";
const std::string kQuery = "\\_SB.EC0._Q11";

enum class Listed { Heard, PatchedAlready, Patched, FromAml, TwoWay, Nowhere };

Listed listedAs(const sim::PatchDescription &d) {
    if (!d.heard.empty())
        return Listed::Heard;
    if (!d.patchedAlready.empty())
        return Listed::PatchedAlready;
    if (!d.twoWay.empty())
        return Listed::TwoWay;
    if (d.queries.empty())
        return Listed::Nowhere;
    return d.stepsFromAml.empty() ? Listed::Patched : Listed::FromAml;
}

TEST(PatchFromQueries, EachQueryIsListedByWhatItDidAndWhatItsAmlHolds) {
    struct Row {
        const char *name;
        std::vector<DeviceNotification> sent;
        std::vector<DeviceNotification> held; // amlSteps
        std::string decidesOn;
        bool notifiesAdapter;
        std::string failure;
        Listed listed;
        sim::QueryEffect effect;
    } rows[] = {
        {"a step sent", {{kPanel, 0x86}}, {{kPanel, 0x86}}, "", false, "", Listed::Heard, sim::QueryEffect::RaisesPanel},
        {"a step sent of two it holds", {{kPanel, 0x87}}, {{kPanel, 0x86}, {kPanel, 0x87}}, "BRUP", false, "",
         Listed::Heard, sim::QueryEffect::LowersPanel},
        {"a step sent with the driver's code", {{kPanel, 0x86}, {kVpc, 0x12}}, {{kPanel, 0x86}}, "", false, "",
         Listed::PatchedAlready, sim::QueryEffect::RaisesPanel},
        {"a step only its AML holds", {}, {{kPanel, 0x87}}, "", false, "", Listed::FromAml, sim::QueryEffect::LowersPanel},
        {"both steps chosen by a state", {}, {{kPanel, 0x86}, {kPanel, 0x87}}, "BRDR", false, "", Listed::TwoWay,
         sim::QueryEffect::RaisesPanel},
        {"both steps, no If between them", {}, {{kPanel, 0x86}, {kPanel, 0x87}}, "", false, "", Listed::TwoWay,
         sim::QueryEffect::RaisesPanel},
        {"the adapter's 0x80", {{kAdapter, 0x80}}, {}, "", true, "", Listed::Heard, sim::QueryEffect::NotifiesAcAdapter},
        {"the adapter's 0x81", {{kAdapter, 0x81}}, {}, "", true, "", Listed::Patched, sim::QueryEffect::NotifiesAcAdapter},
        {"an adapter query that aborts before its Notify", {}, {}, "", true, "AE_NOT_FOUND", Listed::Patched,
         sim::QueryEffect::NotifiesAcAdapter},
        {"the adapter with the driver's 0x58", {{kAdapter, 0x80}, {kVpc, 0x58}}, {}, "", true, "", Listed::PatchedAlready,
         sim::QueryEffect::NotifiesAcAdapter},
        {"neither panel nor adapter", {{kVpc, 0x80}}, {}, "", false, "", Listed::Nowhere, sim::QueryEffect::RaisesPanel},
    };
    for (const Row &row : rows) {
        sim::EcQueryFinding finding;
        finding.vpcDevice = kVpc;
        finding.acAdapter = kAdapter;
        finding.displays = {kPanel};
        EcQuery query{kQuery, "DSDT", "ROWS", row.sent};
        query.amlSteps = row.held;
        query.stepDecidesOn = row.decidesOn;
        query.notifiesAdapter = row.notifiesAdapter;
        query.failure = row.failure;
        finding.queries = {query};
        sim::PatchDescription description = sim::describePatch(finding);
        EXPECT_EQ(listedAs(description), row.listed) << row.name;
        for (const auto *list : {&description.heard, &description.patchedAlready, &description.queries})
            for (const sim::PatchedQuery &listed : *list)
                EXPECT_EQ(listed.effect, row.effect) << row.name;
        // What is patched without being seen to work, or left out, is said for the keys it serves.
        bool said = !sim::patchLimits(finding).empty();
        EXPECT_EQ(said, row.listed == Listed::FromAml || row.listed == Listed::TwoWay || !row.failure.empty()) << row.name;
    }
}

// Where nothing is written, the last line says why, and never that the driver hears a query
// that was left out.
TEST(PatchFromQueries, TheLastLineSaysWhyNothingWasWritten) {
    const sim::PatchedQuery heard{kQuery, "DSDT", "ROWS", sim::QueryEffect::RaisesPanel};
    const sim::TwoWayQuery twoWay{"\\_SB.EC0._Q1C", "DSDT", "ROWS", "BRDR"};
    struct Row {
        const char *name;
        std::vector<sim::PatchedQuery> patchedAlready;
        std::vector<sim::TwoWayQuery> twoWay;
        std::string last;
    } rows[] = {
        {"all heard", {}, {},
         "nothing left to patch: the driver hears every query of the panel and the AC adapter without it, so the kit "
         "holds no ACPI patch"},
        {"patched already", {heard}, {},
         "nothing left to patch: these tables are patched already, so the kit holds no ACPI patch"},
        {"one left out", {}, {twoWay},
         "nothing left to patch: the driver hears the other queries of the panel and the AC adapter without it, so "
         "the kit holds no ACPI patch"},
    };
    for (const Row &row : rows) {
        sim::NotebookPatch made;
        made.description = {kVpc, kAdapter, {}, {heard}, row.patchedAlready, row.twoWay};
        ASSERT_TRUE(made.nothingToPatch()) << row.name;
        EXPECT_EQ(sim::describeQueries(made).back(), row.last) << row.name;
    }
}

} // namespace
