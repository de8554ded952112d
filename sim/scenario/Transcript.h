#pragma once
// The simulator's output: one line per event, "TIME CHANNEL TEXT", TIME the virtual time in
// seconds with six decimals; or the same events as JSON objects, one a line; or, at the end,
// the same events drawn as a timeline in SVG. It also keeps the lines printed since the last
// expect, which is what an expect looks through: each different line once, so that a long
// stretch without an expect takes no more memory than its variety.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace sim {

enum class TranscriptFormat { Text, Jsonl, Svg };

// The text as a JSON string, quotes included.
std::string jsonString(const std::string &text);

class Timeline;

class Transcript {
public:
    Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine = false);
    ~Transcript();

    // One event at the current virtual time; `since`: when an event that lasts began (the first
    // poll of an EC transaction), which only the timeline shows.
    void print(const std::string &channel, const std::string &text, std::optional<uint64_t> since = {});
    // The panel's value before the first event, where the timeline's brightness line starts.
    void startPanel(unsigned value);
    // The run is over: writes what the format keeps for the end (the timeline).
    void end();
    // True when a line of that channel and text was printed since the last call; forgets the
    // lines either way.
    bool takeExpected(const std::string &channel, const std::string &text);

    // "1.500000": the virtual time as the transcript shows it.
    static std::string time(unsigned long long micros);

private:
    std::ostream &out_;
    TranscriptFormat format_;
    bool flush_;
    std::unordered_set<std::string> sinceExpect_;  // "CHANNEL TEXT": channels have no blank
    std::unique_ptr<Timeline> timeline_;  // Svg only
};

} // namespace sim
