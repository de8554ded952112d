#pragma once
// Runs marvane-sim in-process, with its standard input, output and error as strings.
#include "sim/scenario/CommandLine.h"

#include <sstream>
#include <string>
#include <vector>

struct SimulatorRun {
    int status;
    std::string out;
    std::string err;
};

inline SimulatorRun simulate(const std::vector<std::string> &args, const std::string &input = "")
{
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = sim::runCommandLine(args, in, out, err);
    return {status, out.str(), err.str()};
}

// The transcript's lines, as they are.
inline std::vector<std::string> lines(const std::string &transcript)
{
    std::vector<std::string> out;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The transcript's lines without their times: "log Marvane: ...".
inline std::vector<std::string> untimed(const std::string &transcript)
{
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}
