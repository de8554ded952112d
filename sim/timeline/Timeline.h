#pragma once
// The transcript drawn as a picture: the run's events on the virtual clock, one lane per
// channel, the panel's brightness as a line over time, each simulator command as a labelled
// tick across the lanes. Written as SVG once the run is over; hovering an event shows its
// transcript line.
//
// A picture stays a size that a browser opens (under 32,767 px wide, a few MB) however long the
// run: its beginning and its end are drawn event by event, and what lies between is summarised
// as one stretch that counts its lines, each different line once.
#include "sim/timeline/TimeAxis.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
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

// The events between the picture's beginning and its end, not drawn one by one.
struct TimelineSummary {
    uint64_t events = 0;
    uint64_t from = 0, to = 0;             // the first and the last one's time
    std::map<std::string, uint64_t> lines;  // how often each different line came, without its time
    uint64_t otherLines = 0;                // of lines beyond the ones counted
};

class Timeline {
public:
    void add(TimelineEvent event);
    // The panel's value before the first event, where the brightness line starts.
    void startPanel(unsigned value) { panelStart_ = value; }

    // The document's first line, which may be written before any event.
    static void writeProlog(std::ostream &out);
    // The picture, the SVG document after its first line; the same events always make the
    // same bytes.
    void write(std::ostream &out) const;

private:
    std::vector<TimelineEvent> head_;  // drawn, from the start
    AxisExtent headExtent_;            // of the time axis that head_ takes
    std::deque<TimelineEvent> tail_;   // drawn, the latest, once the head is full
    TimelineSummary summary_;          // what left the tail
    std::optional<unsigned> panelStart_;
};

} // namespace sim
