#pragma once
// Virtual time to a horizontal position on the timeline. Between events time keeps one scale,
// fine enough for the EC's 100 µs polls; an idle stretch longer than a millisecond is drawn as
// a break whose width grows only with the logarithm of its length, so a one-second pause
// between microsecond events takes a little more room than a short one, not a million times more.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TimeAxis {
public:
    // The moments that something happened, in any order; at least one.
    explicit TimeAxis(std::vector<uint64_t> moments);

    // The position of a moment between the first and the last, from 0; inside a break, its start.
    double x(uint64_t micros) const;
    double width() const { return positions_.back(); }

    struct Break {
        uint64_t from, to;  // the idle stretch
        double x0, x1;
    };
    const std::vector<Break> &breaks() const { return breaks_; }

    // Moments worth a mark on the axis: where each stretch drawn to scale begins and ends, and
    // the whole milliseconds inside it.
    std::vector<uint64_t> ticks() const;

private:
    std::vector<uint64_t> moments_;  // sorted, distinct
    std::vector<double> positions_;  // of each moment
    std::vector<Break> breaks_;
};

// "600 µs", "50.6 ms", "1.0539 s": a length of time, or a moment counted from the start.
std::string durationText(uint64_t micros);

} // namespace sim
