// Golden transcripts: for each tests/golden/NAME.transcript, NAME.scenario runs in the
// simulator and must print that transcript exactly (demo.transcript is the built-in demo's, and
// has no scenario). A scenario's first line may give options: "# options: --profile bare".
//
// To write the transcripts anew from what the simulator prints now (a new scenario needs an
// empty NAME.transcript first), run
//   MARVANE_REGENERATE_GOLDEN=1 build/debug/tests/marvane_tests --gtest_filter='Golden*'
// and then read every changed line against the behaviour it claims before committing it.
#include "SimulatorRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(MARVANE_TESTS_DIR) / "golden";

std::vector<std::string> goldenNames()
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(kGoldenDir))
        if (entry.path().extension() == ".transcript")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> optionsOf(const fs::path &scenario)
{
    std::ifstream in(scenario);
    std::string first;
    std::getline(in, first);
    const std::string marker = "# options:";
    std::vector<std::string> options;
    if (first.rfind(marker, 0) == 0) {
        std::istringstream words(first.substr(marker.size()));
        for (std::string word; words >> word;)
            options.push_back(word);
    }
    return options;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, TranscriptMatchesLineByLine)
{
    const std::string name = GetParam();
    std::vector<std::string> args;
    if (name != "demo") {
        fs::path scenario = kGoldenDir / (name + ".scenario");
        ASSERT_TRUE(fs::exists(scenario)) << scenario << " is missing";
        args = optionsOf(scenario);
        args.push_back(scenario.string());
    }
    SimulatorRun run = simulate(args);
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

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(goldenNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
