#pragma once
// How much memory an interpreter may take. Its address space is bounded, so that tables that
// ask for more than a notebook's ever do (a Buffer of 256 MiB) are told as such rather than
// taking the machine's memory, twice over with the twin; a lower limit of the user's
// (ulimit -v) holds. Its threads' stacks (one a Notify) and malloc's arenas are kept small,
// so that the bound is what its objects take: the largest of the real dumps peaks near 60 MiB.
#include "sim/process/ChildProcess.h"

#include <string>
#include <vector>

namespace sim {

// The limits that an interpreter is started with.
std::vector<ResourceLimit> interpreterLimits();
// The environment entries that keep its memory to what its objects take.
std::vector<std::string> interpreterMemoryEnvironment();
// "within the 256 MiB of address space that the harness gives it", or the user's lower limit.
std::string interpreterMemoryBound();
// Whether a limit of the user's (ulimit -v) is lower than the harness's bound.
bool userLimitsInterpreterMemory();

} // namespace sim
