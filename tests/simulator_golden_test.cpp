// Golden transcripts: for each tests/golden/NAME.transcript, NAME.scenario runs in the
// simulator and must print that transcript exactly (demo.transcript is the built-in demo's, and
// has no scenario). A scenario's first line may give options: "# options: --profile bare".
//
// scripts/regenerate-golden writes the transcripts anew from what the simulator prints now.
#include "GoldenScenarios.h"
#include "SimulatorRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, TranscriptMatchesLineByLine)
{
    const std::string name = GetParam();
    if (name != "demo") {
        ASSERT_TRUE(fs::exists(kGoldenDir / (name + ".scenario"))) << name << ".scenario is missing";
    }
    SimulatorRun run = simulate(goldenArguments(name));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    fs::path expectedPath = kGoldenDir / (name + ".transcript");
    if (regeneratingGolden()) {
        std::ofstream(expectedPath) << run.out;
        return;
    }
    std::ifstream in(expectedPath);
    std::stringstream expectedText;
    expectedText << in.rdbuf();
    if (std::string difference = firstDifference(expectedText.str(), run.out); !difference.empty())
        ADD_FAILURE() << expectedPath.string() << ":" << difference << "\nIf the change is meant, " << kRegenerate
                      << " writes every transcript anew.";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(goldenNames()), goldenTestName);

} // namespace
