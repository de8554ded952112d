#pragma once
// The kit as OpenCore's config.plist takes it: Kernel -> Add for the kext, and, where the
// notebook needs the ACPI patch, ACPI -> Add for the SSDT and ACPI -> Patch for the renames, to
// merge into the owner's own config.plist.
#include "sim/patch/PatchDescription.h"
#include "sim/patch/QueryRename.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

// The header set the kext is built against, which fixes the oldest kernel that loads it: its
// com.apple.kpi.* libraries are asked for at that kernel's version.
struct KextBuild {
    std::string headers;   // "10.8", "15.4"
    std::string macos;     // "OS X 10.8", "macOS 15"
    std::string minKernel; // OpenCore's MinKernel: "12.0.0", "24.0.0"
};

// The project's two header sets: the 10.8 headers that scripts/kernel-headers-10.8 lays out,
// and the 15.4 SDK, the default build's.
const std::vector<KextBuild> &kextBuilds();
// The build of those headers ("10.8", "15.4"), or none.
std::optional<KextBuild> kextBuild(const std::string &headers);
// The default build's: the 15.4 SDK.
const KextBuild &defaultKextBuild();

// The kext's Comment: the driver and the keys it serves.
extern const char *const kKextComment;

// The fragment as an XML property list: a dictionary holding "Kernel" with "Add", and, with any
// renames, "ACPI" with "Add" (the SSDT file) and "Patch". Each Comment names the driver and the
// key its entry serves.
std::string openCoreConfig(const KextBuild &kext, const PatchDescription &patched, const std::string &ssdtFile,
                           const std::vector<TableRename> &renames);

// The ACPI -> Add entry's Comment: the driver and the keys that the SSDT serves.
std::string ssdtComment(const PatchDescription &patched);

} // namespace sim
