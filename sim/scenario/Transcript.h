#pragma once
// The simulator's output: one line per event, "TIME CHANNEL TEXT", TIME the virtual time in
// seconds with six decimals; or the same events as JSON objects, one a line; or, at the end,
// the same events drawn as a timeline in SVG. It also keeps the lines that expects look through:
// those printed since the command before the expects (a run of expects after one command each
// look at all it printed), each different line once, so that a long stretch without an expect
// takes no more memory than its variety.
#include "sim/scenario/EventFields.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace sim {

enum class TranscriptFormat { Text, Jsonl, Svg };

// The text as a JSON string, quotes included.
std::string jsonString(const std::string &text);

// The output refused what was written (closed, or a full disk): the run stops there.
struct TranscriptUnwritable : std::runtime_error {
    TranscriptUnwritable() : std::runtime_error("the standard output could not be written") {}
};

class Timeline;

class Transcript {
public:
    Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine = false);
    ~Transcript();

    // One event at the current virtual time; `since`: when an event that lasts began (the first
    // poll of an EC transaction), which only the timeline shows; `fields`: what only a JSON
    // line shows.
    void print(const std::string &channel, const std::string &text, std::optional<uint64_t> since = {},
               const EventFields &fields = {});
    // Whether print's fields are shown: callers need not make them otherwise.
    bool showsFields() const { return format_ == TranscriptFormat::Jsonl; }
    // The panel's value before the first event, where the timeline's brightness line starts.
    void startPanel(unsigned value);
    // The run is over: writes what the format keeps for the end (the timeline).
    void end();
    // Throws TranscriptUnwritable once the output has refused a write. A timeline's first line
    // is written at the start, so that an output that takes nothing is found before the run.
    void requireWritable() const;
    // A command other than an expect begins: after an expect, the lines kept so far are forgotten.
    void beginCommand();
    // True when a line of that channel and text was printed since the command before the expect.
    bool expected(const std::string &channel, const std::string &text);
    // Of the lines kept, the one of that channel whose text begins most like `text` (sharing at
    // least its first half), as "CHANNEL TEXT"; empty when none does.
    std::string closest(const std::string &channel, const std::string &text) const;

    // "1.500000": the virtual time as the transcript shows it.
    static std::string time(unsigned long long micros);

private:
    std::ostream &out_;
    TranscriptFormat format_;
    bool flush_;
    std::unordered_set<std::string> sinceCommand_;  // "CHANNEL TEXT": channels have no blank
    std::vector<std::string> sinceCommandInOrder_;  // the same, in the order first printed
    bool expectSeen_ = false;  // since the lines kept began
    std::unique_ptr<Timeline> timeline_;  // Svg only
};

} // namespace sim
