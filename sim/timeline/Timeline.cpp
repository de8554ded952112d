/*
 * Collects a run's events as they come and draws them as one SVG of limited size. Timeline::add
 * fills the head until its count or width is used up, then the tail, whose oldest events are
 * folded into a summary of counted lines once it is full. Timeline::write trims the tail further
 * until it fits its width and hands head, remaining tail and summary to Picture. Picture settles
 * lanes, axis, rows and total width in its constructor, and its write() then emits the elements
 * from back to front.
 */
#include "sim/timeline/Timeline.h"

#include "sim/machine/Machine.h"
#include "sim/timeline/Lanes.h"
#include "sim/timeline/Xml.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace sim {

namespace {

constexpr double kLaneNames = 96;   // the column of lane names
constexpr double kPlotLeft = kLaneNames + 12;
constexpr double kRightMargin = 16;
constexpr double kHeading = 40;
constexpr double kRowHeight = 16;
constexpr double kLanePadding = 5;
constexpr double kPanelHeight = 64;
constexpr double kAxisHeight = 44;
constexpr double kMinimumWidth = 640;

// What is drawn event by event: the beginning, then the latest; each stays well inside what
// browsers draw (32,767 px) with room for labels, and a few MB of SVG.
constexpr size_t kHeadEvents = 4000;
constexpr double kHeadWidth = 20000;
constexpr size_t kTailEvents = 400;
constexpr double kTailWidth = 4000;
// Different lines a summary counts one by one; beyond, they are counted together.
constexpr size_t kSummaryLines = 32;
constexpr const char *kSummaryColour = "#fff1c2";

const char *colourOf(const std::string &channel)
{
    if (channel == "sim") return "#555555";
    if (channel == "log") return "#1f5fa8";
    if (channel == "key") return "#b8860b";
    if (channel == "os") return "#7b3fa0";
    if (channel == "acpi") return "#2e8b57";
    if (channel == "ec") return "#8b5a2b";
    return "#444444";
}
constexpr const char *kFailureColour = "#d01c1c";
constexpr const char *kPanelColour = "#e07b00";

// A coordinate or length, to a tenth of a pixel.
std::string px(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// "12,345": a count as a reader takes it in.
std::string grouped(uint64_t number)
{
    std::string digits = std::to_string(number);
    // Works from the right, so 1234567 becomes "1234,567" and then "1,234,567"; stopping at three
    // digits keeps 123456 from getting a leading comma.
    for (size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return digits;
}

// Folds one event into the summary. Events must come oldest first, since `from` is taken from the
// first one alone. A line already in the map goes on being counted when the map is full, while a
// new one then adds to otherLines, so that all the counts together equal `events`.
void summarise(TimelineSummary &summary, const TimelineEvent &event)
{
    if (!summary.events++)
        summary.from = event.micros;
    summary.to = std::max(summary.to, event.micros);
    // Drops the time before the first space, so that the same line at two moments counts as one.
    // Without a space, find gives npos, npos + 1 wraps to 0, and the whole line is kept.
    std::string untimed = event.line.substr(event.line.find(' ') + 1);
    if (auto counted = summary.lines.find(untimed); counted != summary.lines.end())
        ++counted->second;
    else if (summary.lines.size() < kSummaryLines)
        summary.lines.emplace(std::move(untimed), 1);
    else
        ++summary.otherLines;
}

// At most this wide a label: the event's text, as a log line's is.
double labelReach(const TimelineEvent &event)
{
    return 6 + static_cast<double>(shownCharacters(event.text)) * kCharacterWidth;
}

// One drawing of a fixed list of events. The stream and the summary are held by reference and must
// outlive it. Members are initialised in the order they are declared, and axis_ is built from
// lanes_ and panel_, so these two have to stay declared before it.
class Picture {
public:
    Picture(std::ostream &out, const std::vector<TimelineEvent> &events, std::optional<unsigned> panelStart,
            const TimelineSummary &summary)
        : out_(out), lanes_(sortIntoLanes(events)), panel_(panelValues(events)),
          axis_(moments(events, summary), reaches(lanes_, panel_)), summary_(summary)
    {
        // Can be added after the axis is built: moments() always supplies moment 0, and the empty
        // title means that no dot or number is drawn, so there is no reach to report.
        if (panelStart)
            panel_.insert(panel_.begin(), {0, *panelStart, ""});
        double plot = axis_.width();
        // Stacking needs the finished axis, and the lane heights in write() need the rows. The
        // axis ends at the last moment, so labels that stand out beyond it widen the plot here.
        for (Lane &lane : lanes_) {
            stackRows(lane, axis_);
            for (const Mark &mark : lane.marks)
                plot = std::max(plot, rightEdge(mark, axis_));
        }
        width_ = std::max(kMinimumWidth, kPlotLeft + plot + kRightMargin);
    }

    // Emits the elements in painting order, as SVG puts later ones on top: backgrounds, breaks,
    // the summary band, guides, the axis, then the marks. Both passes that move y down the lanes
    // must use the same heights that axisY sums up, or marks would leave their bands.
    void write()
    {
        double lanesTop = kHeading;
        double axisY = lanesTop;
        for (const Lane &lane : lanes_)
            axisY += laneHeight(lane) + (lane.channel == "os" ? panelLaneHeight() : 0);
        double height = axisY + kAxisHeight;

        out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(width_) << "\" height=\"" << px(height)
             << "\" viewBox=\"0 0 " << px(width_) << ' ' << px(height)
             << "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"11\">\n"
             << "<title>marvane-sim: a run on the virtual clock</title>\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        heading();
        double y = lanesTop;
        bool shaded = true;
        for (const Lane &lane : lanes_) {
            band(y, laneHeight(lane), lane.channel, shaded);
            y += laneHeight(lane);
            shaded = !shaded;
            if (lane.channel == "os" && !panel_.empty()) {
                band(y, kPanelHeight, "brightness", shaded);
                y += kPanelHeight;
                shaded = !shaded;
            }
        }
        breaks(lanesTop, axisY);
        summaryBand(lanesTop, axisY);
        guides(lanesTop, axisY);
        axis(axisY);
        y = lanesTop;
        for (const Lane &lane : lanes_) {
            marks(lane, y);
            y += laneHeight(lane);
            if (lane.channel == "os") {
                panelLine(y);
                y += panelLaneHeight();
            }
        }
        out_ << "</svg>\n";
    }

private:
    // The 0 makes the axis start with the run and keeps the list from being empty, which TimeAxis
    // requires. The summary's ends and each `since` get positions of their own, because x() would
    // put a moment inside a break at the break's start.
    static std::vector<uint64_t> moments(const std::vector<TimelineEvent> &events, const TimelineSummary &summary)
    {
        std::vector<uint64_t> moments{0};
        if (summary.events)
            moments.insert(moments.end(), {summary.from, summary.to});
        for (const TimelineEvent &event : events) {
            moments.push_back(event.micros);
            if (event.since)
                moments.push_back(*event.since);
        }
        return moments;
    }

    // The labels' and the panel values' reach, for the breaks to begin after them.
    static std::vector<TimeAxis::Reach> reaches(const std::vector<Lane> &lanes, const std::vector<PanelValue> &panel)
    {
        std::vector<TimeAxis::Reach> reaches = labelReaches(lanes);
        // The 5 px match the offset at which panelLine writes the number; the starting value has
        // no title and gets no number.
        for (const PanelValue &value : panel)
            if (!value.title.empty())
                reaches.push_back(
                    {value.at, 5 + static_cast<double>(std::to_string(value.value).size()) * kCharacterWidth});
        return reaches;
    }

    double x(uint64_t micros) const { return kPlotLeft + axis_.x(micros); }
    static double laneHeight(const Lane &lane)
    {
        return static_cast<double>(lane.rows) * kRowHeight + 2 * kLanePadding;
    }
    double panelLaneHeight() const { return panel_.empty() ? 0 : kPanelHeight; }

    void line(double x1, double y1, double x2, double y2, const char *attributes)
    {
        out_ << "<line x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2) << "\" y2=\"" << px(y2) << "\" "
             << attributes << "/>\n";
    }

    // Pointing down when its tip is below its base.
    void triangle(double cx, double tipY, double baseY, const char *attributes)
    {
        out_ << "<polygon points=\"" << px(cx - 4) << ',' << px(baseY) << ' ' << px(cx + 4) << ',' << px(baseY) << ' '
             << px(cx) << ',' << px(tipY) << "\" " << attributes << "/>\n";
    }

    // The content is escaped here, while `extra` goes in as it is: ready attributes, beginning
    // with a space.
    void text(double tx, double ty, const std::string &content, const char *extra = "")
    {
        out_ << "<text x=\"" << px(tx) << "\" y=\"" << px(ty) << '"' << extra << '>' << xmlText(content) << "</text>\n";
    }

    void heading()
    {
        out_ << "<text x=\"12\" y=\"17\" font-size=\"13\" font-weight=\"bold\">marvane-sim: "
             << xmlText(durationText(lastMoment())) << " of virtual time</text>\n";
        text(12, 32,
             "idle stretches are drawn short, with their length below the axis; hover an event for its transcript line",
             " fill=\"#666666\" font-size=\"10\"");
    }

    uint64_t lastMoment() const
    {
        uint64_t last = 0;
        for (const Lane &lane : lanes_)
            for (const Mark &mark : lane.marks)
                last = std::max(last, mark.at);
        for (const PanelValue &value : panel_)
            last = std::max(last, value.at);
        return last;
    }

    void band(double top, double height, const std::string &name, bool shaded)
    {
        out_ << "<rect x=\"0\" y=\"" << px(top) << "\" width=\"" << px(width_) << "\" height=\"" << px(height)
             << "\" fill=\"" << (shaded ? "#f4f6f8" : "#ffffff") << "\"/>\n";
        text(12, top + kLanePadding + kRowHeight / 2 + 4, name, " font-weight=\"bold\" fill=\"#333333\"");
    }

    // An idle stretch: a grey band across the lanes between two zigzags, its length below the axis.
    void breaks(double top, double axisY)
    {
        for (const TimeAxis::Break &idle : axis_.breaks()) {
            // Pulls both edges in by 8 px, so the zigzags stand clear of the moments on either
            // side; a break is over 120 px wide, which leaves the band more than 104.
            double x0 = kPlotLeft + idle.x0 + 8, x1 = kPlotLeft + idle.x1 - 8;
            out_ << "<rect x=\"" << px(x0) << "\" y=\"" << px(top) << "\" width=\"" << px(x1 - x0) << "\" height=\""
                 << px(axisY - top) << "\" fill=\"#e4e4e4\" fill-opacity=\"0.6\"/>\n";
            for (double edge : {x0, x1}) {
                out_ << "<polyline fill=\"none\" stroke=\"#999999\" points=\"";
                for (double y = top, step = 0; y <= axisY + 6; y += 6, ++step)
                    out_ << px(edge + (static_cast<int>(step) % 2 ? 3 : -3)) << ',' << px(y) << ' ';
                out_ << "\"/>\n";
            }
            text((x0 + x1) / 2, axisY + 36, durationText(idle.to - idle.from),
                 " text-anchor=\"middle\" fill=\"#777777\" font-style=\"italic\"");
        }
    }

    // The events not drawn one by one: a band that names how many, its lines counted on hover.
    void summaryBand(double top, double axisY)
    {
        if (!summary_.events)
            return;
        std::vector<std::pair<uint64_t, std::string>> byCount;
        for (const auto &[line, count] : summary_.lines)
            byCount.emplace_back(count, line);
        // The most frequent first; lines as often as each other in the order of the text.
        std::sort(byCount.begin(), byCount.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::string title = grouped(summary_.events) + " events from " + durationText(summary_.from) + " to " +
                            durationText(summary_.to) + ", not drawn one by one:";
        for (const auto &[count, line] : byCount)
            title += "\n" + grouped(count) + " \xc3\x97 " + line;
        if (summary_.otherLines)
            title += "\n" + grouped(summary_.otherLines) + " \xc3\x97 other lines";
        // The 4 px on each side keep the band 8 px wide even when all its events share one moment.
        double x0 = x(summary_.from) - 4, x1 = std::max(x(summary_.to), x(summary_.from)) + 4;
        double middle = (x0 + x1) / 2, labelY = (top + axisY) / 2;
        out_ << "<g><title>" << xmlText(title) << "</title><rect x=\"" << px(x0) << "\" y=\"" << px(top)
             << "\" width=\"" << px(x1 - x0) << "\" height=\"" << px(axisY - top) << "\" fill=\"" << kSummaryColour
             << "\" stroke=\"#c9a227\"/>\n";
        // The label is turned about the band's middle to read upwards. The joined string is a
        // temporary that lives until the call is over, so its c_str() stays valid.
        text(middle + 4, labelY, grouped(summary_.events) + " events, summarised",
             (" text-anchor=\"middle\" fill=\"#6b5300\" transform=\"rotate(-90 " + px(middle) + ' ' + px(labelY) + ")\"")
                 .c_str());
        out_ << "</g>\n";
    }

    // Each simulator line as a tick across the lanes, so that what a command set going lines up under it.
    void guides(double top, double axisY)
    {
        for (const Lane &lane : lanes_)
            if (lane.channel == "sim")
                for (const Mark &mark : lane.marks)
                    line(x(mark.at), top, x(mark.at), axisY, "stroke=\"#bbbbbb\" stroke-dasharray=\"3,3\"");
    }

    // Each tick gets its stroke, but a label is left out when it would begin less than 6 px after
    // the last one drawn. Ticks at 3 ms and 3.2 ms lie 24 px apart: "3 ms" ends 13.4 px past its
    // tick and "3.2 ms" would begin 3.9 px past it, so the second is dropped.
    void axis(double y)
    {
        line(kPlotLeft, y, kPlotLeft + axis_.width(), y, "stroke=\"#333333\"");
        double labelsEnd = -1e9;
        for (uint64_t tick : axis_.ticks()) {
            double tx = x(tick);
            line(tx, y, tx, y + 4, "stroke=\"#333333\"");
            std::string label = durationText(tick);
            double half = static_cast<double>(shownCharacters(label)) * kCharacterWidth / 2;
            if (tx - half < labelsEnd + 6)
                continue;
            text(tx, y + 16, label, " text-anchor=\"middle\" fill=\"#333333\"");
            labelsEnd = tx + half;
        }
    }

    // The lane's group sets the colours and its contents inherit them. A failed mark's own group
    // overrides both with red, and its label is given no fill so that it turns red too. Labels
    // switch the stroke off, which would otherwise thicken the letters.
    void marks(const Lane &lane, double top)
    {
        out_ << "<g fill=\"" << colourOf(lane.channel) << "\" stroke=\"" << colourOf(lane.channel) << "\">\n";
        for (const Mark &mark : lane.marks) {
            double cx = x(mark.at);
            // The middle of the mark's row: 13 px below the lane's top for row 0, 29 for row 1.
            double cy = top + kLanePadding + static_cast<double>(mark.row) * kRowHeight + kRowHeight / 2;
            out_ << "<g";
            if (mark.failure)
                out_ << " fill=\"" << kFailureColour << "\" stroke=\"" << kFailureColour << '"';
            out_ << "><title>" << xmlText(mark.title) << "</title>";
            shape(mark, cx, cy);
            if (!mark.label.empty())
                out_ << "<text x=\"" << px(kPlotLeft + labelX(mark, axis_)) << "\" y=\"" << px(cy + 4)
                     << "\" stroke=\"none\"" << (mark.failure ? "" : " fill=\"#222222\"") << '>' << xmlText(mark.label)
                     << "</text>";
            out_ << "</g>\n";
        }
        out_ << "</g>\n";
    }

    // Draws the symbol inside the group that marks() has opened, which supplies the colours not
    // set here. A press points down and draws a line to its release if that came later; a release
    // points up and is filled white.
    void shape(const Mark &mark, double cx, double cy)
    {
        switch (mark.shape) {
        case Shape::Dot:
            out_ << "<circle cx=\"" << px(cx) << "\" cy=\"" << px(cy) << "\" r=\"3\"/>\n";
            break;
        case Shape::Tick:
            out_ << "<rect x=\"" << px(cx - 1) << "\" y=\"" << px(cy - 6)
                 << "\" width=\"2\" height=\"12\" stroke=\"none\"/>\n";
            break;
        case Shape::Press:
            if (mark.releasedAt && *mark.releasedAt > mark.at)
                line(cx, cy, x(*mark.releasedAt), cy, "stroke-width=\"2\"");
            triangle(cx, cy + 2, cy - 5, "");
            break;
        case Shape::Release:
            triangle(cx, cy - 2, cy + 5, "fill=\"#ffffff\"");
            break;
        case Shape::Span: {
            // A span without a start begins at its end; the 2 px minimum keeps it, or a very short
            // one, visible.
            double x0 = x(mark.from.value_or(mark.at));
            out_ << "<rect x=\"" << px(x0) << "\" y=\"" << px(cy - 5) << "\" width=\"" << px(std::max(2.0, cx - x0))
                 << "\" height=\"10\" fill-opacity=\"0.35\"/>\n";
            break;
        }
        }
    }

    // The panel's value as a line that holds until the next change, 0 at the bottom, 1024 at the top.
    void panelLine(double top)
    {
        if (panel_.empty())
            return;
        // 8 px stay free above and below, which leaves 48 px for the range: 1024 lies 48 px above
        // the bottom, 512 lies 24.
        double bottom = top + kPanelHeight - 8, scale = (kPanelHeight - 16) / Machine::kPanelMax;
        auto y = [&](unsigned value) { return bottom - std::min(value, Machine::kPanelMax) * scale; };
        for (unsigned level : {0u, Machine::kPanelMax / 2, Machine::kPanelMax}) {
            line(kPlotLeft, y(level), kPlotLeft + axis_.width(), y(level), "stroke=\"#dddddd\"");
            text(kLaneNames + 6, y(level) + 4, std::to_string(level),
                 " text-anchor=\"end\" fill=\"#888888\" font-size=\"9\"");
        }
        out_ << "<polyline fill=\"none\" stroke=\"" << kPanelColour << "\" stroke-width=\"2\" points=\"";
        // Each change adds two points at its moment, the old value and then the new one, so the
        // line runs level and then straight up or down instead of slanting. After the last change
        // it runs level to the end of the axis.
        for (size_t i = 0; i < panel_.size(); ++i) {
            if (i > 0)
                out_ << px(x(panel_[i].at)) << ',' << px(y(panel_[i - 1].value)) << ' ';
            out_ << px(x(panel_[i].at)) << ',' << px(y(panel_[i].value)) << ' ';
        }
        out_ << px(kPlotLeft + axis_.width()) << ',' << px(y(panel_.back().value)) << "\"/>\n";
        for (const PanelValue &value : panel_) {
            if (value.title.empty())
                continue;
            out_ << "<g fill=\"" << kPanelColour << "\"><title>" << xmlText(value.title) << "</title><circle cx=\""
                 << px(x(value.at)) << "\" cy=\"" << px(y(value.value)) << "\" r=\"3\"/>\n";
            text(x(value.at) + 5, y(value.value) - 4, std::to_string(value.value), " fill=\"#222222\"");
            out_ << "</g>\n";
        }
    }

    std::ostream &out_;
    std::vector<Lane> lanes_;
    std::vector<PanelValue> panel_;
    TimeAxis axis_;
    const TimelineSummary &summary_;
    double width_ = 0;
};

} // namespace

// An empty tail means the head is still open. Once an event has gone to the tail, the tail never
// empties again, so the head stays closed even to a later event that would fit. Head, summary and
// tail thus remain three successive stretches of the events as they were added.
void Timeline::add(TimelineEvent event)
{
    if (tail_.empty()) {
        AxisExtent wider = headExtent_;
        wider.place(event.micros);
        wider.reach(labelReach(event));
        if (head_.size() < kHeadEvents && wider.width() <= kHeadWidth) {
            headExtent_ = wider;
            head_.push_back(std::move(event));
            return;
        }
    }
    tail_.push_back(std::move(event));
    if (tail_.size() > kTailEvents) {
        summarise(summary_, tail_.front());
        tail_.pop_front();
    }
}

void Timeline::writeProlog(std::ostream &out) { out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

// Works on a copy of the summary, so a picture can be written more than once and events can still
// be added afterwards.
void Timeline::write(std::ostream &out) const
{
    // The latest events that fit, the ones before them summarised.
    TimelineSummary summary = summary_;
    auto first = tail_.begin();
    // Measures the rest anew for each candidate, because the first event decides where the axis
    // begins and which breaks and labels count. An empty rest is 0 px wide, so the loop ends at
    // tail_.end() at the latest. With at most 400 events in the tail, that is about 80,000
    // placements at worst.
    for (;; ++first) {
        AxisExtent extent;
        for (auto event = first; event != tail_.end(); ++event) {
            extent.place(event->micros);
            extent.reach(labelReach(*event));
        }
        if (extent.width() <= kTailWidth)
            break;
        summarise(summary, *first);
    }
    std::vector<TimelineEvent> drawn = head_;
    drawn.insert(drawn.end(), first, tail_.end());
    Picture(out, drawn, panelStart_, summary).write();
}

} // namespace sim
