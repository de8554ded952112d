#include "sim/scenario/Transcript.h"

#include "sim/scenario/Printable.h"
#include "sim/timeline/Timeline.h"

#include <host/Contexts.h>

#include <cstdio>
#include <ostream>

namespace sim {

// A JSON string holds only valid UTF-8: a byte of no valid sequence is written as the text
// transcript shows it, \xHH, with its backslash escaped. Controls, C1 ones too, are \u escapes.
std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\" + printable(text.substr(i, 1));
            continue;
        }
        if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            c = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F, escaped below
        else if (length > 1) {
            out.append(text, i, length);
            i += length - 1;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x80) {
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

Transcript::Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine)
    : out_(out), format_(format), flush_(flushEachLine),
      timeline_(format == TranscriptFormat::Svg ? std::make_unique<Timeline>() : nullptr)
{
}

Transcript::~Transcript() = default;

std::string Transcript::time(unsigned long long micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", micros / 1000000, micros % 1000000);
    return text;
}

void Transcript::print(const std::string &channel, const std::string &text, std::optional<uint64_t> since)
{
    uint64_t micros = host::nowMicros();
    std::string now = time(micros);
    if (timeline_)
        timeline_->add({micros, since, channel, text, now + ' ' + channel + ' ' + printable(text)});
    else if (format_ == TranscriptFormat::Text)
        out_ << now << ' ' << channel << ' ' << printable(text) << '\n';
    else
        out_ << "{\"time\":" << now << ",\"channel\":" << jsonString(channel) << ",\"text\":" << jsonString(text)
             << "}\n";
    if (flush_)
        out_.flush();
    sinceExpect_.insert(channel + ' ' + text);
}

void Transcript::startPanel(unsigned value)
{
    if (timeline_)
        timeline_->startPanel(value);
}

void Transcript::end()
{
    if (timeline_)
        timeline_->write(out_);
    out_.flush();
}

bool Transcript::takeExpected(const std::string &channel, const std::string &text)
{
    bool found = sinceExpect_.count(channel + ' ' + text) > 0;
    sinceExpect_.clear();
    return found;
}

} // namespace sim
