#pragma once
// What the owner's folder is written from, besides the patch itself: which kext build its
// Kernel -> Add entry is for, what the run found the notebook's queries doing (heard by the
// driver, patched, not shown), and what the check of the owner's own config.plist found.
#include "sim/acpica/OsiAnswers.h"
#include "sim/patch/OpenCoreConfig.h"
#include "sim/patch/PatchDescription.h"
#include "sim/patch/PatchLimits.h"

#include <string>
#include <vector>

namespace sim {

struct OwnerKit {
    KextBuild kext = defaultKextBuild();
    std::string dump = "DUMP"; // the tables as the owner named them, for the commands the README gives
    PatchDescription found; // the queries heard and the queries patched
    std::vector<PatchLimit> limits;
    std::vector<std::string> shown;       // the lines the patch command printed of the queries
    std::vector<std::string> configNotes; // one line each: what --config found, and what it changed
    // The owner's config.plist changes the tables before the kit does, which `inspect --patch`
    // does not: the kit was proven on the tables as the config leaves them.
    bool provenWithConfig = false;
    OsiAnswers osi = OsiAnswers::MacOs; // how the run's tables saw _OSI answered
};

} // namespace sim
