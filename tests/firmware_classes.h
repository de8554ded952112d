#pragma once
// The small ASL notebooks of tests/firmware/classes, each compiled once for the test program.
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace classes {

// The folder that holds `source` (e.g. "query-events.asl") compiled, its only table.
inline const std::filesystem::path &compiled(const std::string &source) {
    static std::map<std::string, std::unique_ptr<sim::TempFolder>> all;
    auto &folder = all[source];
    if (!folder) {
        folder = std::make_unique<sim::TempFolder>();
        sim::ToolRun run = sim::runTool({sim::findTool("iasl", "acpica-tools").string(), "-p",
                                         (folder->path() / std::filesystem::path(source).stem()).string(),
                                         MARVANE_TESTS_DIR "/firmware/classes/" + source},
                                        folder->path(), std::chrono::seconds(30));
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
    return folder->path();
}

} // namespace classes
