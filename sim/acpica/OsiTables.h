#pragma once
// The notebook's tables as acpiexec runs them for the _OSI answers asked for. ACPICA answers
// _OSI itself, and its list can be changed only once the tables' start-up (_INI, where firmware
// reads _OSI into OSYS) has run, so macOS's answers are given as a Mac owner's boot loader
// gives answers of its own: each call of _OSI in the tables is renamed to a method of the
// harness's table, MVOS, which answers "Darwin" true, every Windows string false, and hands
// every other string to ACPICA's _OSI.
#include "sim/acpica/OsiAnswers.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// The tables to start acpiexec on, the DSDT first: Windows's answers are ACPICA's own, and
// take the tables as they are; for macOS's, the tables that call _OSI are written renamed into
// `folder`, and the harness's table follows the DSDT, so that every SSDT's own table code finds
// MVOS (the DSDT's own table code runs before it loads, and would not: none of the dumps of
// tests/firmware calls _OSI there). Throws FirmwareError when a table cannot be read or written, or iasl refuses.
std::vector<std::filesystem::path> tablesAnsweringOsi(OsiAnswers answers, const std::vector<std::filesystem::path> &tables,
                                                      const std::filesystem::path &folder);

// The debugger's commands that put ACPICA's own list back after acpiexec's self-test at start,
// which takes "Windows 2006" out of it and puts a string of its own in: what the tables' _OSI
// calls get later, in a query, is then what they got in their start-up.
const std::vector<std::string> &osiListRestored();

} // namespace sim
