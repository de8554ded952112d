#pragma once
// The golden scenarios in tests/golden: each NAME.transcript beside its NAME.scenario, whose
// first line may give options ("# options: --profile bare"); "demo" is the built-in demo's.
#include <gtest/gtest.h>

#include <algorithm>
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

inline std::string goldenTestName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}
