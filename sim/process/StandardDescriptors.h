#pragma once
// Standard input, output and error that the program was started without.

namespace sim {

struct ClosedDescriptors {
    bool input = false, output = false, error = false;
};

// Holds each closed standard descriptor with /dev/null opened the other way round, so that using
// it still fails as on a closed one (EBADF) while no file or pipe the program opens later takes
// its number. Run first in main, before anything opens a file. Returns which were closed.
ClosedDescriptors reserveStandardDescriptors();

} // namespace sim
