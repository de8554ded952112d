#pragma once
// The file that acpiexec's preloaded clock shares with the harness: how much notebook time
// acpiexec's pauses (the AML's Sleep and Stall among them) have asked for. Only the preloaded
// clock writes it.
#include <stdint.h>

#define MARVANE_CLOCK_FILE_VARIABLE "MARVANE_CLOCK_FILE"

struct VirtualClockFile {
    uint64_t pausedNs;
    uint64_t pauses;
};
