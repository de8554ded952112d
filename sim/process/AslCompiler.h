#pragma once
// The harness's own tables: ASL text compiled by ACPICA's iasl into an AML table to load.
#include <filesystem>
#include <string>

namespace sim {

// Writes `asl` to FOLDER/NAME.asl and compiles it to FOLDER/NAME.aml, which it returns; throws
// ToolError with iasl's output when it does not compile.
std::filesystem::path compileAsl(const std::string &asl, const std::filesystem::path &folder, const std::string &name);

} // namespace sim
