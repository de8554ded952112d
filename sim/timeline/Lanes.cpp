#include "sim/timeline/Lanes.h"

#include "sim/text/DriverLog.h"
#include "sim/timeline/Channels.h"
#include "sim/timeline/Xml.h"

#include <algorithm>
#include <array>
#include <map>

namespace sim {

namespace {

const std::array<const char *, 3> kAlwaysShown = {"log", "key", "os"};

bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "eval VPCR(0x1) status 0x0 result 0x0" -> "VPCR"; a failed evaluation is one whose status is not 0.
Mark acpiMark(const TimelineEvent &event)
{
    Mark mark{event.micros, {}, Shape::Tick, "", event.line};
    const std::string &text = event.text;
    size_t name = text.find(' ');
    if (name != std::string::npos) {
        size_t end = text.find_first_of("( ", name + 1);
        mark.label = text.substr(name + 1, end == std::string::npos ? std::string::npos : end - name - 1);
    }
    mark.failure = startsWith(text, "eval ") && text.find(" status 0x0 ") == std::string::npos;
    return mark;
}

// Presses and releases are paired by what went down ("77", "special BRIGHTNESS_UP").
void addPressOrRelease(Lane &lane, std::map<std::string, size_t> &held, const TimelineEvent &event,
                       const std::string &what, bool down, std::string label)
{
    Mark mark{event.micros, {}, down ? Shape::Press : Shape::Release, down ? std::move(label) : "", event.line};
    if (down) {
        held[what] = lane.marks.size();
    } else if (auto press = held.find(what); press != held.end()) {
        mark.pressedBy = press->second;
        lane.marks[press->second].releasedAt = event.micros;
        held.erase(press);
    }
    lane.marks.push_back(std::move(mark));
}

void addMark(Lane &lane, std::map<std::string, size_t> &held, const TimelineEvent &event)
{
    const std::string &channel = event.channel, &text = event.text;
    if (channel == "sim") {
        Mark mark{event.micros, {}, Shape::Tick, text, event.line};
        mark.failure = startsWith(text, "ec fault") || text == "the driver did not start";
        lane.marks.push_back(std::move(mark));
    } else if (channel == "log") {
        Mark mark{event.micros, {}, Shape::Dot, text, event.line};
        mark.failure = isDriverFailure(text);
        lane.marks.push_back(std::move(mark));
    } else if (channel == "key" && (endsWith(text, " down") || endsWith(text, " up"))) {
        std::string code = text.substr(0, text.rfind(' '));
        addPressOrRelease(lane, held, event, code, endsWith(text, " down"), code);
    } else if (channel == "os" && startsWith(text, "special ") && (endsWith(text, " down") || endsWith(text, " up"))) {
        std::string name = text.substr(0, text.rfind(' '));
        addPressOrRelease(lane, held, event, name, endsWith(text, " down"), name.substr(8));
    } else if (channel == "acpi") {
        lane.marks.push_back(acpiMark(event));
    } else if (channel == "ec" && event.since) {
        lane.marks.push_back({event.micros, event.since, Shape::Span, text, event.line});
    } else {
        lane.marks.push_back({event.micros, {}, Shape::Dot, text, event.line});
    }
}

bool isPanelChange(const TimelineEvent &event)
{
    return event.channel == "os" && startsWith(event.text, "brightness ");
}

} // namespace

std::vector<Lane> sortIntoLanes(const std::vector<TimelineEvent> &events)
{
    std::vector<Lane> lanes;
    lanes.push_back({"sim", {}});
    for (const char *channel : kTranscriptChannels)
        if (std::string(channel) != "sim")
            lanes.push_back({channel, {}});
    std::map<std::string, std::map<std::string, size_t>> held;  // per channel: pressed, not yet released
    for (const TimelineEvent &event : events) {
        if (isPanelChange(event))
            continue;
        auto lane = std::find_if(lanes.begin(), lanes.end(), [&](const Lane &l) { return l.channel == event.channel; });
        if (lane == lanes.end())
            lane = lanes.insert(lanes.end(), Lane{event.channel, {}});
        addMark(*lane, held[event.channel], event);
    }
    std::erase_if(lanes, [](const Lane &lane) {
        bool alwaysShown = std::find(kAlwaysShown.begin(), kAlwaysShown.end(), lane.channel) != kAlwaysShown.end();
        return lane.marks.empty() && !alwaysShown;
    });
    return lanes;
}

std::vector<PanelValue> panelValues(const std::vector<TimelineEvent> &events)
{
    std::vector<PanelValue> values;
    for (const TimelineEvent &event : events) {
        std::string number;
        if (isPanelChange(event))
            number = event.text.substr(11);
        else if (event.channel == "sim" && startsWith(event.text, "display "))
            number = event.text.substr(8);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9)
            continue;
        values.push_back({event.micros, static_cast<unsigned>(std::stoul(number)), event.line});
    }
    return values;
}

namespace {

double labelOffset(const Mark &mark) { return mark.shape == Shape::Span ? 4 : 6; }

double labelWidth(const Mark &mark) { return static_cast<double>(shownCharacters(mark.label)) * kCharacterWidth; }

} // namespace

double labelX(const Mark &mark, const TimeAxis &axis) { return axis.x(mark.at) + labelOffset(mark); }

double rightEdge(const Mark &mark, const TimeAxis &axis)
{
    double reach = axis.x(mark.releasedAt.value_or(mark.at)) + 5;
    if (mark.label.empty())
        return reach;
    return std::max(reach, labelX(mark, axis) + labelWidth(mark));
}

std::vector<TimeAxis::Reach> labelReaches(const std::vector<Lane> &lanes)
{
    std::vector<TimeAxis::Reach> reaches;
    for (const Lane &lane : lanes)
        for (const Mark &mark : lane.marks)
            if (!mark.label.empty())
                reaches.push_back({mark.at, labelOffset(mark) + labelWidth(mark)});
    return reaches;
}

void stackRows(Lane &lane, const TimeAxis &axis)
{
    // Dense lanes stay a few rows high: what does not fit goes unlabelled into one more row,
    // where it still shows its line on hover.
    const size_t maxRows = lane.channel == "log" ? 12 : lane.channel == "acpi" || lane.channel == "ec" ? 4 : 8;
    constexpr double kGap = 8;
    std::vector<double> ends;  // of each row
    bool overflow = false;
    for (Mark &mark : lane.marks) {
        if (mark.pressedBy) {
            mark.row = lane.marks[*mark.pressedBy].row;
            continue;
        }
        double left = axis.x(mark.from.value_or(mark.at)) - 5;
        auto free = std::find_if(ends.begin(), ends.end(), [&](double end) { return end + kGap <= left; });
        if (free == ends.end() && ends.size() < maxRows)
            free = ends.insert(ends.end(), 0.0);
        if (free == ends.end()) {
            mark.label.clear();
            mark.row = maxRows;
            overflow = true;
            continue;
        }
        mark.row = static_cast<size_t>(free - ends.begin());
        *free = rightEdge(mark, axis);
    }
    lane.rows = std::max<size_t>(1, ends.size() + (overflow ? 1 : 0));
}

} // namespace sim
