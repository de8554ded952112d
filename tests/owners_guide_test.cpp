// The owner's guide, docs/owners.md: every command of it that begins with "$" is run, in order,
// in one folder, and prints what the guide says it prints ("..." standing for any lines); every
// other command is one the guide marks as not run (it needs the notebook or a Mac).
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kGuide = MARVANE_SOURCE_DIR "/docs/owners.md";
const char *const kNotRun = "not run by the project's tests";

struct GuideCommand {
    size_t line; // in the guide
    std::string command;
    std::vector<std::string> printed;
};

struct Guide {
    std::vector<GuideCommand> commands;
    std::vector<size_t> unmarkedBlocks; // lines of code blocks neither run nor marked as not run
};

Guide readGuide() {
    std::ifstream in(kGuide);
    Guide guide;
    std::string paragraph; // the last paragraph before a block
    bool inBlock = false, runs = false, blank = false;
    size_t number = 0, opened = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (inBlock && !runs && paragraph.find(kNotRun) == std::string::npos)
                guide.unmarkedBlocks.push_back(opened);
            inBlock = !inBlock;
            runs = false;
            opened = number;
            continue;
        }
        if (!inBlock) {
            if (!line.empty())
                paragraph = (blank ? "" : paragraph) + line + "\n";
            blank = line.empty();
        } else if (line.rfind("$ ", 0) == 0) {
            runs = true;
            guide.commands.push_back({number, line.substr(2), {}});
        } else if (runs) {
            guide.commands.back().printed.push_back(line);
        }
    }
    return guide;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// "..." in the guide stands for any number of lines.
bool matches(const std::vector<std::string> &said, size_t i, const std::vector<std::string> &printed, size_t j) {
    if (i == said.size())
        return j == printed.size();
    if (said[i] == "...") {
        for (size_t k = j; k <= printed.size(); ++k)
            if (matches(said, i + 1, printed, k))
                return true;
        return false;
    }
    return j < printed.size() && said[i] == printed[j] && matches(said, i + 1, printed, j + 1);
}

TEST(OwnersGuide, EveryCommandPrintsWhatTheGuideSays) {
    Guide guide = readGuide();
    ASSERT_GE(guide.commands.size(), 5u) << kGuide;
    EXPECT_TRUE(guide.unmarkedBlocks.empty())
        << kGuide << ":" << guide.unmarkedBlocks.front() << ": a block of commands that is neither run ($) nor "
        << "marked \"" << kNotRun << "\"";

    sim::TempFolder folder;
    // The guide names the project's fixtures as tests/...; marvane-sim is on the PATH.
    std::filesystem::create_directory_symlink(MARVANE_TESTS_DIR, folder.path() / "tests");
    const std::string path = std::filesystem::path(MARVANE_SIM_PATH).parent_path().string() + ":" + getenv("PATH");
    for (const GuideCommand &command : guide.commands) {
        sim::ToolRun run = sim::runTool({"/bin/bash", "-c", "export PATH='" + path + "'\n" + command.command},
                                        folder.path(), std::chrono::seconds(60));
        const std::string where = kGuide.string() + ":" + std::to_string(command.line) + ": " + command.command;
        EXPECT_EQ(run.exitCode, 0) << where << "\n" << run.output;
        EXPECT_TRUE(matches(command.printed, 0, linesOf(run.output), 0)) << where << "\nprinted:\n" << run.output;
    }
}

TEST(OwnersGuide, IsLinkedFromTheReadmesFirstLines) {
    std::ifstream readme(MARVANE_SOURCE_DIR "/README.md");
    std::string firstLines;
    for (std::string line; firstLines.size() < 1000 && std::getline(readme, line);)
        firstLines += line + "\n";
    EXPECT_NE(firstLines.find("(docs/owners.md)"), std::string::npos) << firstLines;
}

} // namespace
