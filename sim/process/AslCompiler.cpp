#include "sim/process/AslCompiler.h"

#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"
#include "sim/process/ToolError.h"

#include <cerrno>
#include <cstring>

namespace sim {

std::filesystem::path compileAsl(const std::string &asl, const std::filesystem::path &folder, const std::string &name) {
    std::filesystem::path source = folder / (name + ".asl");
    writeTemporaryFile(source, asl);
    auto iasl = findTool("iasl", "acpica-tools");
    ToolRun run = runTool({iasl.string(), "-p", name, source.string()}, folder, std::chrono::seconds(30));
    std::filesystem::path table = folder / (name + ".aml");
    // iasl tells a full disk as a failure to seek its source: that is no mistake in the ASL.
    if (run.exitCode != 0 && saysDiskFull(run.output))
        throw ToolError("iasl could not write the harness's table " + name + ": " + std::strerror(ENOSPC) + ": " +
                            temporaryDirectoryFull(table));
    if (run.exitCode != 0 || !std::filesystem::exists(table))
        throw ToolError("iasl could not compile the harness's table " + name + ":\n" + run.output);
    return table;
}

} // namespace sim
