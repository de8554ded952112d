#pragma once
// A scenario script, read whole and checked before anything runs, so that a mistake on its last
// line runs nothing. It keeps each different line once and the order of the lines; a step is
// made again from its line when its turn comes. A long script takes a few bytes a line, not the
// memory of its steps.
#include "sim/scenario/Commands.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

class Script {
public:
    // Throws SourceError at the first bad line.
    Script(std::istream &in, std::string file);

    // Hands each step to `run`, in order.
    void forEachStep(const std::function<void(const Step &)> &run) const;

private:
    std::string file_;
    std::vector<std::string> texts_;  // each different line once
    std::vector<uint32_t> lines_;     // every line in order, as its place in texts_
};

} // namespace sim
