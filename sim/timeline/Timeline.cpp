#include "sim/timeline/Timeline.h"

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
constexpr unsigned kPanelMax = 1024;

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

std::string n(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

class Picture {
public:
    Picture(std::ostream &out, const std::vector<TimelineEvent> &events, std::optional<unsigned> panelStart)
        : out_(out), lanes_(sortIntoLanes(events)), panel_(panelValues(events)), axis_(moments(events))
    {
        if (panelStart)
            panel_.insert(panel_.begin(), {0, *panelStart, ""});
        double plot = axis_.width();
        for (Lane &lane : lanes_) {
            stackRows(lane, axis_);
            for (const Mark &mark : lane.marks)
                plot = std::max(plot, rightEdge(mark, axis_));
        }
        width_ = std::max(kMinimumWidth, kPlotLeft + plot + kRightMargin);
    }

    void write()
    {
        double lanesTop = kHeading;
        double axisY = lanesTop;
        for (const Lane &lane : lanes_)
            axisY += laneHeight(lane) + (lane.channel == "os" ? panelLaneHeight() : 0);
        double height = axisY + kAxisHeight;

        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << n(width_) << "\" height=\"" << n(height)
             << "\" viewBox=\"0 0 " << n(width_) << ' ' << n(height)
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
    static std::vector<uint64_t> moments(const std::vector<TimelineEvent> &events)
    {
        std::vector<uint64_t> moments{0};
        for (const TimelineEvent &event : events) {
            moments.push_back(event.micros);
            if (event.since)
                moments.push_back(*event.since);
        }
        return moments;
    }

    double x(uint64_t micros) const { return kPlotLeft + axis_.x(micros); }
    static double laneHeight(const Lane &lane) { return static_cast<double>(lane.rows) * kRowHeight + 2 * kLanePadding; }
    double panelLaneHeight() const { return panel_.empty() ? 0 : kPanelHeight; }

    void text(double tx, double ty, const std::string &content, const char *extra = "")
    {
        out_ << "<text x=\"" << n(tx) << "\" y=\"" << n(ty) << '"' << extra << '>' << xmlText(content) << "</text>\n";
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
        out_ << "<rect x=\"0\" y=\"" << n(top) << "\" width=\"" << n(width_) << "\" height=\"" << n(height)
             << "\" fill=\"" << (shaded ? "#f4f6f8" : "#ffffff") << "\"/>\n";
        text(12, top + kLanePadding + kRowHeight / 2 + 4, name, " font-weight=\"bold\" fill=\"#333333\"");
    }

    // An idle stretch: a grey band across the lanes between two zigzags, its length below the axis.
    void breaks(double top, double axisY)
    {
        for (const TimeAxis::Break &idle : axis_.breaks()) {
            double x0 = kPlotLeft + idle.x0 + 8, x1 = kPlotLeft + idle.x1 - 8;
            out_ << "<rect x=\"" << n(x0) << "\" y=\"" << n(top) << "\" width=\"" << n(x1 - x0) << "\" height=\""
                 << n(axisY - top) << "\" fill=\"#e4e4e4\" fill-opacity=\"0.6\"/>\n";
            for (double edge : {x0, x1}) {
                out_ << "<polyline fill=\"none\" stroke=\"#999999\" points=\"";
                for (double y = top, step = 0; y <= axisY + 6; y += 6, ++step)
                    out_ << n(edge + (static_cast<int>(step) % 2 ? 3 : -3)) << ',' << n(y) << ' ';
                out_ << "\"/>\n";
            }
            text((x0 + x1) / 2, axisY + 36, durationText(idle.to - idle.from),
                 " text-anchor=\"middle\" fill=\"#777777\" font-style=\"italic\"");
        }
    }

    // Each simulator line as a tick across the lanes, so that what a command set going lines up under it.
    void guides(double top, double axisY)
    {
        for (const Lane &lane : lanes_)
            if (lane.channel == "sim")
                for (const Mark &mark : lane.marks)
                    out_ << "<line x1=\"" << n(x(mark.at)) << "\" y1=\"" << n(top) << "\" x2=\"" << n(x(mark.at))
                         << "\" y2=\"" << n(axisY) << "\" stroke=\"#bbbbbb\" stroke-dasharray=\"3,3\"/>\n";
    }

    void axis(double y)
    {
        out_ << "<line x1=\"" << n(kPlotLeft) << "\" y1=\"" << n(y) << "\" x2=\"" << n(kPlotLeft + axis_.width())
             << "\" y2=\"" << n(y) << "\" stroke=\"#333333\"/>\n";
        double labelsEnd = -1e9;
        for (uint64_t tick : axis_.ticks()) {
            double tx = x(tick);
            out_ << "<line x1=\"" << n(tx) << "\" y1=\"" << n(y) << "\" x2=\"" << n(tx) << "\" y2=\"" << n(y + 4)
                 << "\" stroke=\"#333333\"/>\n";
            std::string label = durationText(tick);
            double half = static_cast<double>(shownCharacters(label)) * kCharacterWidth / 2;
            if (tx - half < labelsEnd + 6)
                continue;
            text(tx, y + 16, label, " text-anchor=\"middle\" fill=\"#333333\"");
            labelsEnd = tx + half;
        }
    }

    void marks(const Lane &lane, double top)
    {
        out_ << "<g fill=\"" << colourOf(lane.channel) << "\" stroke=\"" << colourOf(lane.channel) << "\">\n";
        for (const Mark &mark : lane.marks) {
            double cx = x(mark.at);
            double cy = top + kLanePadding + static_cast<double>(mark.row) * kRowHeight + kRowHeight / 2;
            out_ << "<g";
            if (mark.failure)
                out_ << " fill=\"" << kFailureColour << "\" stroke=\"" << kFailureColour << '"';
            out_ << "><title>" << xmlText(mark.title) << "</title>";
            shape(mark, cx, cy);
            if (!mark.label.empty())
                out_ << "<text x=\"" << n(kPlotLeft + labelX(mark, axis_)) << "\" y=\"" << n(cy + 4)
                     << "\" stroke=\"none\"" << (mark.failure ? "" : " fill=\"#222222\"") << '>' << xmlText(mark.label)
                     << "</text>";
            out_ << "</g>\n";
        }
        out_ << "</g>\n";
    }

    void shape(const Mark &mark, double cx, double cy)
    {
        switch (mark.shape) {
        case Shape::Dot:
            out_ << "<circle cx=\"" << n(cx) << "\" cy=\"" << n(cy) << "\" r=\"3\"/>";
            break;
        case Shape::Tick:
            out_ << "<rect x=\"" << n(cx - 1) << "\" y=\"" << n(cy - 6) << "\" width=\"2\" height=\"12\" stroke=\"none\"/>";
            break;
        case Shape::Press:
            if (mark.releasedAt && *mark.releasedAt > mark.at)
                out_ << "<line x1=\"" << n(cx) << "\" y1=\"" << n(cy) << "\" x2=\"" << n(x(*mark.releasedAt))
                     << "\" y2=\"" << n(cy) << "\" stroke-width=\"2\"/>";
            out_ << "<polygon points=\"" << n(cx - 4) << ',' << n(cy - 5) << ' ' << n(cx + 4) << ',' << n(cy - 5) << ' '
                 << n(cx) << ',' << n(cy + 2) << "\"/>";
            break;
        case Shape::Release:
            out_ << "<polygon fill=\"#ffffff\" points=\"" << n(cx - 4) << ',' << n(cy + 5) << ' ' << n(cx + 4) << ','
                 << n(cy + 5) << ' ' << n(cx) << ',' << n(cy - 2) << "\"/>";
            break;
        case Shape::Span: {
            double x0 = x(mark.from.value_or(mark.at));
            out_ << "<rect x=\"" << n(x0) << "\" y=\"" << n(cy - 5) << "\" width=\"" << n(std::max(2.0, cx - x0))
                 << "\" height=\"10\" fill-opacity=\"0.35\"/>";
            break;
        }
        }
    }

    // The panel's value as a line that holds until the next change, 0 at the bottom, 1024 at the top.
    void panelLine(double top)
    {
        if (panel_.empty())
            return;
        double bottom = top + kPanelHeight - 8, scale = (kPanelHeight - 16) / kPanelMax;
        auto y = [&](unsigned value) { return bottom - std::min(value, kPanelMax) * scale; };
        for (unsigned level : {0u, kPanelMax / 2, kPanelMax}) {
            out_ << "<line x1=\"" << n(kPlotLeft) << "\" y1=\"" << n(y(level)) << "\" x2=\"" << n(kPlotLeft + axis_.width())
                 << "\" y2=\"" << n(y(level)) << "\" stroke=\"#dddddd\"/>\n";
            text(kLaneNames + 6, y(level) + 4, std::to_string(level), " text-anchor=\"end\" fill=\"#888888\" font-size=\"9\"");
        }
        out_ << "<polyline fill=\"none\" stroke=\"" << kPanelColour << "\" stroke-width=\"2\" points=\"";
        for (size_t i = 0; i < panel_.size(); ++i) {
            if (i > 0)
                out_ << n(x(panel_[i].at)) << ',' << n(y(panel_[i - 1].value)) << ' ';
            out_ << n(x(panel_[i].at)) << ',' << n(y(panel_[i].value)) << ' ';
        }
        out_ << n(kPlotLeft + axis_.width()) << ',' << n(y(panel_.back().value)) << "\"/>\n";
        for (const PanelValue &value : panel_) {
            if (value.title.empty())
                continue;
            out_ << "<g fill=\"" << kPanelColour << "\"><title>" << xmlText(value.title) << "</title><circle cx=\""
                 << n(x(value.at)) << "\" cy=\"" << n(y(value.value)) << "\" r=\"3\"/>";
            text(x(value.at) + 5, y(value.value) - 4, std::to_string(value.value), " fill=\"#222222\"");
            out_ << "</g>\n";
        }
    }

    std::ostream &out_;
    std::vector<Lane> lanes_;
    std::vector<PanelValue> panel_;
    TimeAxis axis_;
    double width_ = 0;
};

} // namespace

void Timeline::write(std::ostream &out) const { Picture(out, events_, panelStart_).write(); }

} // namespace sim
