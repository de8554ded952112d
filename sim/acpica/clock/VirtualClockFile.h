#pragma once
// The file that acpiexec's preloaded clock shares with the harness: how much notebook time
// acpiexec's pauses (the AML's Sleep and Stall among them) have asked for, and the EC's own
// firmware's part, which runs at those pauses: the bytes it answers and what it took from them.
//
// The harness writes a request or the watches only while acpiexec waits for a command; the
// clock writes its answers at the pauses of the command that follows.
#include <stdint.h>

#define MARVANE_CLOCK_FILE_VARIABLE "MARVANE_CLOCK_FILE"

#define MARVANE_CLOCK_REGIONS 8
#define MARVANE_CLOCK_BLOCKS 4
#define MARVANE_CLOCK_WATCHES 16
#define MARVANE_CLOCK_TAKEN 64
// acpiexec's buffers of emulated memory that the clock can find; larger regions are not looked for.
#define MARVANE_CLOCK_LARGEST_REGION 1024u

// What the harness writes into a region, byte `index` of it, so that the clock can find the
// region's memory among acpiexec's buffers. No other data looks like it for long.
static inline uint8_t marvaneRegionPattern(uint32_t index) {
    return (uint8_t)(index * 167u + (index >> 8) * 29u + 0x3bu);
}

struct VirtualClockFile {
    uint64_t pausedNs;
    uint64_t pauses;
    // A request: at the next pause, find the memory of region `findRegion` (1 and up), which
    // holds the pattern over `findLength` bytes; `found` is then the count of buffers found.
    uint32_t findRegion;
    uint32_t findLength;
    uint32_t found;
    // Bytes that the AML hands the EC a command in and waits on: at each pause, one that is not
    // 0 is taken (logged in `taken`) and cleared, as the EC's firmware does.
    uint32_t watchCount;
    struct {
        uint32_t region;
        uint32_t index;
    } watches[MARVANE_CLOCK_WATCHES];
    // Commands taken since the harness last emptied the log (it sets the count to 0).
    uint32_t takenCount;
    struct {
        uint32_t watch;
        uint32_t value;
    } taken[MARVANE_CLOCK_TAKEN];
};
