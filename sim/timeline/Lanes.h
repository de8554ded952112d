#pragma once
// The timeline's events sorted into lanes of marks, and the marks of a lane stacked into rows
// so that no two labels cover each other.
#include "sim/timeline/TimeAxis.h"
#include "sim/timeline/Timeline.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Shape {
    Dot,       // a log line, a modifier change, a typed character
    Tick,      // a simulator note or command (drawn across the lanes), an ACPI call
    Press,     // a key or special key going down; its release is a Release in the same row
    Release,
    Span,      // an EC transaction, from its first poll to its answer
};

struct Mark {
    uint64_t at;
    std::optional<uint64_t> from;  // a span's start
    Shape shape;
    std::string label;
    std::string title;             // the transcript line
    bool failure = false;                   // something went wrong: drawn red
    std::optional<size_t> pressedBy{};      // a release: the index of its press in the lane
    std::optional<uint64_t> releasedAt{};   // a press: when its release came
    size_t row = 0;
};

struct Lane {
    std::string channel;
    std::vector<Mark> marks;
    size_t rows = 1;
};

// One lane per channel, the transcript's own channels first in their order (sim, log, key, os,
// acpi, ec; log, key and os even when empty), then any other in the order it first appears.
// The os channel's brightness values are not marks: they are the panel's line.
std::vector<Lane> sortIntoLanes(const std::vector<TimelineEvent> &events);

struct PanelValue {
    uint64_t at;
    unsigned value;
    std::string title;
};

// What the panel's value became over the run: the OS's changes and the simulator's `display`.
std::vector<PanelValue> panelValues(const std::vector<TimelineEvent> &events);

// Stacks the marks into rows; a mark that finds no free row keeps its place but loses its label.
void stackRows(Lane &lane, const TimeAxis &axis);

// Where a mark's label begins, and how far the mark with its label reaches to the right.
double labelX(const Mark &mark, const TimeAxis &axis);
double rightEdge(const Mark &mark, const TimeAxis &axis);
// How far right of its moment each mark's label reaches, for the axis to begin no break there.
std::vector<TimeAxis::Reach> labelReaches(const std::vector<Lane> &lanes);

constexpr double kCharacterWidth = 6.7;  // of the 11 px monospaced font

} // namespace sim
