#pragma once
// The simulator's output: one line per event, "TIME CHANNEL TEXT", TIME the virtual time in
// seconds with six decimals; or the same events as JSON objects, one a line. It also keeps the
// lines printed since the last expect, which is what an expect looks through.
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

enum class TranscriptFormat { Text, Jsonl };

class Transcript {
public:
    Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine = false);

    // One event at the current virtual time.
    void print(const std::string &channel, const std::string &text);
    // True when a line of that channel and text was printed since the last call; forgets the
    // lines either way.
    bool takeExpected(const std::string &channel, const std::string &text);

    // "1.500000": the virtual time as the transcript shows it.
    static std::string time(unsigned long long micros);

private:
    struct Line {
        std::string channel;
        std::string text;
    };

    std::ostream &out_;
    TranscriptFormat format_;
    bool flush_;
    std::vector<Line> sinceExpect_;
};

} // namespace sim
