#pragma once
// The patch as OpenCore's config.plist takes it: ACPI -> Add for the SSDT and ACPI -> Patch for
// the renames, to merge into the owner's own config.plist.
#include "sim/patch/QueryRename.h"

#include <string>
#include <vector>

namespace sim {

// The fragment as an XML property list: a dictionary holding "ACPI" with "Add" and "Patch".
std::string openCoreConfig(const std::string &ssdtFile, const std::vector<TableRename> &renames);

} // namespace sim
