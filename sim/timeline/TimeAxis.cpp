/*
 * Turns virtual time into pixels, at one scale while events are close together and by logarithm
 * across idle stretches. AxisExtent places moments one by one and remembers how far labels reach;
 * TimeAxis sorts its moments, runs them through such an extent once, and keeps the positions and
 * breaks that x() and ticks() later read. A moment's labels have to be reported after it is placed
 * and before the next one, or the next break would start under them.
 */
#include "sim/timeline/TimeAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr double kPixelsPerMicro = 0.12;     // a 100 µs poll is 12 px
constexpr uint64_t kLongestToScale = 1000;   // µs; idle for longer is a break
constexpr double kBreakGrowth = 25;          // px for each tenfold of a break's length
constexpr uint64_t kTickEvery = 1000;        // µs, inside a stretch drawn to scale

} // namespace

// 500 µs give 60 px and 1000 µs give 120; 10 ms give 145 and one second 195, as each tenfold adds
// 25.
double gapWidth(uint64_t micros)
{
    if (micros <= kLongestToScale)
        return static_cast<double>(micros) * kPixelsPerMicro;
    // Continuous with the scale at the threshold, and growing with the length.
    return kLongestToScale * kPixelsPerMicro +
           kBreakGrowth * std::log10(static_cast<double>(micros) / kLongestToScale);
}

double AxisExtent::place(uint64_t micros, std::optional<AxisBreak> *idle)
{
    uint64_t gap = last_ && micros > *last_ ? micros - *last_ : 0;
    if (gap > kLongestToScale) {
        // Starts from width(), not x_, to clear the longest label so far; the new x_ then lies
        // beyond labelsEnd_, which needs no reset.
        double x0 = width();
        x_ = x0 + gapWidth(gap);
        if (idle)
            *idle = AxisBreak{*last_, micros, x0, x_};
    } else {
        x_ += gapWidth(gap);
    }
    if (!last_ || micros > *last_)
        last_ = micros;
    return x_;
}

TimeAxis::TimeAxis(std::vector<uint64_t> moments, std::vector<Reach> reaches) : moments_(std::move(moments))
{
    std::sort(moments_.begin(), moments_.end());
    moments_.erase(std::unique(moments_.begin(), moments_.end()), moments_.end());
    std::sort(reaches.begin(), reaches.end(), [](const Reach &a, const Reach &b) { return a.at < b.at; });
    auto reach = reaches.begin();
    AxisExtent extent;
    for (uint64_t moment : moments_) {
        std::optional<Break> idle;
        positions_.push_back(extent.place(moment, &idle));
        if (idle)
            breaks_.push_back(*idle);
        for (; reach != reaches.end() && reach->at <= moment; ++reach)
            extent.reach(reach->width);
    }
}

double TimeAxis::x(uint64_t micros) const
{
    auto after = std::upper_bound(moments_.begin(), moments_.end(), micros);
    if (after == moments_.begin())
        return 0;
    // The last moment at or before micros: with moments 0, 500 and 5000 and no labels, 300 lies at
    // 36 px, while 700 stays at 60.
    size_t i = static_cast<size_t>(after - moments_.begin()) - 1;
    if (after == moments_.end() || moments_[i + 1] - moments_[i] > kLongestToScale)
        return positions_[i];  // inside a break: its start
    return positions_[i] + static_cast<double>(micros - moments_[i]) * kPixelsPerMicro;
}

std::vector<uint64_t> TimeAxis::ticks() const
{
    std::vector<uint64_t> ticks;
    auto stretch = [&](uint64_t from, uint64_t to) {
        ticks.push_back(from);
        // Begins at the next whole millisecond after `from`, so 2500 to 3200 gives 2500, 3000,
        // 3200.
        for (uint64_t t = (from / kTickEvery + 1) * kTickEvery; t < to; t += kTickEvery)
            ticks.push_back(t);
        ticks.push_back(to);
    };
    uint64_t from = moments_.front();
    for (const Break &idle : breaks_) {
        stretch(from, idle.from);
        from = idle.to;
    }
    stretch(from, moments_.back());
    // A stretch of one moment pushes it twice; the list ascends, so equal ticks are neighbours.
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return ticks;
}

std::string durationText(uint64_t micros)
{
    char text[32];
    if (micros >= 1000000)
        std::snprintf(text, sizeof text, "%.6g s", static_cast<double>(micros) / 1e6);
    else if (micros >= 1000)
        std::snprintf(text, sizeof text, "%.6g ms", static_cast<double>(micros) / 1e3);
    else
        std::snprintf(text, sizeof text, "%llu \xc2\xb5s", static_cast<unsigned long long>(micros));
    return text;
}

} // namespace sim
