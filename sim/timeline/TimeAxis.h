#pragma once
// Virtual time to a horizontal position on the timeline. Between events time keeps one scale,
// fine enough for the EC's 100 µs polls; an idle stretch longer than a millisecond is drawn as
// a break whose width grows only with the logarithm of its length, so a one-second pause
// between microsecond events takes a little more room than a short one, not a million times more.
// A break begins only where the labels of the stretch before it end, so that no text runs
// across it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct AxisBreak {
    uint64_t from, to;  // the idle stretch
    double x0, x1;      // where the break is drawn, after the labels before it
};

// How wide the axis grows, one moment at a time: what TimeAxis draws and what a timeline
// measures as it goes.
class AxisExtent {
public:
    // Places a moment (one earlier than the last stays where the last is) and answers its
    // position; answers in `idle` the break before it, if there is one.
    double place(uint64_t micros, std::optional<AxisBreak> *idle = nullptr);
    // A label at the last moment placed reaches this far to its right.
    void reach(double width) { labelsEnd_ = std::max(labelsEnd_, x_ + width); }
    double width() const { return std::max(x_, labelsEnd_); }

private:
    std::optional<uint64_t> last_;
    double x_ = 0;
    double labelsEnd_ = 0;  // of the stretch drawn to scale so far
};

class TimeAxis {
public:
    // How far to the right of its moment a label reaches.
    struct Reach {
        uint64_t at;
        double width;
    };
    // The moments that something happened, in any order (at least one), and the labels there.
    explicit TimeAxis(std::vector<uint64_t> moments, std::vector<Reach> reaches = {});

    // The position of a moment between the first and the last, from 0; inside a break, its start.
    double x(uint64_t micros) const;
    double width() const { return positions_.back(); }

    using Break = AxisBreak;
    const std::vector<Break> &breaks() const { return breaks_; }

    // Moments worth a mark on the axis: where each stretch drawn to scale begins and ends, and
    // the whole milliseconds inside it.
    std::vector<uint64_t> ticks() const;

private:
    std::vector<uint64_t> moments_;  // sorted, distinct
    std::vector<double> positions_;  // of each moment
    std::vector<Break> breaks_;
};

// How wide a stretch of that many µs between two moments is drawn.
double gapWidth(uint64_t micros);

// "600 µs", "50.6 ms", "1.0539 s": a length of time, or a moment counted from the start.
std::string durationText(uint64_t micros);

} // namespace sim
