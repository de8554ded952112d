#include "sim/scenario/Transcript.h"

#include <host/Contexts.h>

#include <cstdio>
#include <ostream>

namespace sim {

namespace {

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace

Transcript::Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine)
    : out_(out), format_(format), flush_(flushEachLine)
{
}

std::string Transcript::time(unsigned long long micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", micros / 1000000, micros % 1000000);
    return text;
}

void Transcript::print(const std::string &channel, const std::string &text)
{
    std::string now = time(host::nowMicros());
    if (format_ == TranscriptFormat::Text)
        out_ << now << ' ' << channel << ' ' << text << '\n';
    else
        out_ << "{\"time\":" << now << ",\"channel\":" << jsonString(channel) << ",\"text\":" << jsonString(text)
             << "}\n";
    if (flush_)
        out_.flush();
    sinceExpect_.insert(channel + ' ' + text);
}

bool Transcript::takeExpected(const std::string &channel, const std::string &text)
{
    bool found = sinceExpect_.count(channel + ' ' + text) > 0;
    sinceExpect_.clear();
    return found;
}

} // namespace sim
