#pragma once
// A notebook's firmware could not be loaded or run: a bad dump, tables that do not load,
// a missing tool, or an interpreter that stopped answering. Its tools' failures are the
// firmware's to report, so the two are one error.
#include "sim/process/ToolError.h"

namespace sim {

using FirmwareError = ToolError;

} // namespace sim
