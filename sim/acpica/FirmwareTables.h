#pragma once
// The AML tables of a notebook: its DSDT and every SSDT, from the text that Linux's acpidump
// prints or from a folder of binary tables.
#include "sim/acpica/AcpiDumpText.h"

#include <filesystem>
#include <vector>

namespace sim {

// Returns the DSDT first, then the SSDTs in name order, as binary files, a table that repeats
// an earlier one byte for byte left out, as ACPICA installs it once. A dump is unpacked
// into `scratch`; a folder's tables are used where they are. Each table's header is checked
// (signature, length, checksum), and no file over 64 MiB is read. Throws FirmwareError with
// the reason, naming the user's file (and for a dump the line of the table's header).
std::vector<std::filesystem::path> firmwareTables(const std::filesystem::path &dump,
                                                  const std::filesystem::path &scratch);
// The same tables, checked alike, as bytes.
std::vector<AcpiTable> readFirmwareTables(const std::filesystem::path &dump);

} // namespace sim
