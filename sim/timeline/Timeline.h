#pragma once
// The transcript drawn as a picture: the run's events on the virtual clock, one lane per
// channel, the panel's brightness as a line over time, each simulator command as a labelled
// tick across the lanes. Written as SVG once the run is over; hovering an event shows its
// transcript line.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct TimelineEvent {
    uint64_t micros;                // when it happened (an EC transaction: when it was answered)
    std::optional<uint64_t> since;  // when an event that lasts began (an EC transaction's first poll)
    std::string channel;
    std::string text;
    std::string line;               // as the transcript prints it
};

class Timeline {
public:
    void add(TimelineEvent event) { events_.push_back(std::move(event)); }
    // The panel's value before the first event, where the brightness line starts.
    void startPanel(unsigned value) { panelStart_ = value; }

    // The whole picture, an SVG document; the same events always make the same bytes.
    void write(std::ostream &out) const;

private:
    std::vector<TimelineEvent> events_;
    std::optional<unsigned> panelStart_;
};

} // namespace sim
