// Golden transcripts: for each tests/golden/NAME.transcript, NAME.scenario runs in the
// simulator and must print that transcript exactly (demo.transcript is the built-in demo's, and
// has no scenario). A scenario's first line may give options: "# options: --profile bare".
//
// To write the transcripts anew from what the simulator prints now (a new scenario needs an
// empty NAME.transcript first), run
//   MARVANE_REGENERATE_GOLDEN=1 build/release/tests/marvane_tests --gtest_filter='Golden*'
// and then read every changed line against the behaviour it claims before committing it.
#include "GoldenScenarios.h"
#include "SimulatorRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    if (std::getenv("MARVANE_REGENERATE_GOLDEN")) {
        std::ofstream(expectedPath) << run.out;
        return;
    }
    std::ifstream in(expectedPath);
    std::stringstream expectedText;
    expectedText << in.rdbuf();
    std::vector<std::string> expected = lines(expectedText.str()), actual = lines(run.out);
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        std::string want = i < expected.size() ? expected[i] : "(end of transcript)";
        std::string got = i < actual.size() ? actual[i] : "(end of transcript)";
        if (want != got) {
            ADD_FAILURE() << expectedPath.string() << ":" << i + 1 << ": first difference\n  expected: " << want
                          << "\n  printed:  " << got;
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(goldenNames()), goldenTestName);

} // namespace
