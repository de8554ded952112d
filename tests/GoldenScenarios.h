#pragma once
// The golden scenarios in tests/golden: each NAME.transcript beside its NAME.scenario, whose
// first line may give options ("# options: --profile bare"); "demo" is the built-in demo's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::filesystem::path kGoldenDir = std::filesystem::path(MARVANE_TESTS_DIR) / "golden";

inline std::vector<std::string> goldenNames()
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kGoldenDir))
        if (entry.path().extension() == ".transcript")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The simulator's arguments for a golden scenario: its options, then the scenario.
inline std::vector<std::string> goldenArguments(const std::string &name)
{
    if (name == "demo")
        return {};
    std::filesystem::path scenario = kGoldenDir / (name + ".scenario");
    std::ifstream in(scenario);
    std::string first;
    std::getline(in, first);
    const std::string marker = "# options:";
    std::vector<std::string> args;
    if (first.rfind(marker, 0) == 0) {
        std::istringstream words(first.substr(marker.size()));
        for (std::string word; words >> word;)
            args.push_back(word);
    }
    args.push_back(scenario.string());
    return args;
}

// The command that writes every golden file anew, named where one differs.
inline const char *const kRegenerate = "scripts/regenerate-golden";

// True when the golden files are being written anew rather than compared.
inline bool regeneratingGolden() { return std::getenv("MARVANE_REGENERATE_GOLDEN") != nullptr; }

// Where two texts first differ, line by line, as "LINE: first difference" with both lines; empty
// when they are the same.
inline std::string firstDifference(const std::string &expected, const std::string &actual)
{
    std::istringstream want(expected), got(actual);
    for (size_t line = 1;; ++line) {
        std::string a, b;
        bool moreA = static_cast<bool>(std::getline(want, a)), moreB = static_cast<bool>(std::getline(got, b));
        if (!moreA && !moreB)
            return "";
        if (!moreA)
            a = "(end of file)";
        if (!moreB)
            b = "(end of file)";
        if (a != b)
            return std::to_string(line) + ": first difference\n  expected: " + a + "\n  printed:  " + b;
    }
}

inline std::string goldenTestName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}
