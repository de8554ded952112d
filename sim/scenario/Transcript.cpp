#include "sim/scenario/Transcript.h"

#include "sim/scenario/Printable.h"
#include "sim/text/Utf8.h"
#include "sim/timeline/Timeline.h"

#include <host/Contexts.h>

#include <algorithm>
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

namespace {

std::string jsonValue(const EventValue &value)
{
    if (const uint64_t *number = std::get_if<uint64_t>(&value))
        return std::to_string(*number);
    if (const bool *flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    if (const std::string *text = std::get_if<std::string>(&value))
        return jsonString(*text);
    std::string list = "[";
    for (uint64_t number : std::get<std::vector<uint64_t>>(value))
        list += (list.size() > 1 ? "," : "") + std::to_string(number);
    return list + "]";
}

} // namespace

Transcript::Transcript(std::ostream &out, TranscriptFormat format, bool flushEachLine)
    : out_(out), format_(format), flush_(flushEachLine),
      timeline_(format == TranscriptFormat::Svg ? std::make_unique<Timeline>() : nullptr)
{
    if (timeline_) {
        Timeline::writeProlog(out_);
        out_.flush();
    }
}

Transcript::~Transcript() = default;

std::string Transcript::time(unsigned long long micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", micros / 1000000, micros % 1000000);
    return text;
}

void Transcript::print(const std::string &channel, const std::string &text, std::optional<uint64_t> since,
                       const EventFields &fields)
{
    uint64_t micros = host::nowMicros();
    std::string now = time(micros);
    // Every format shows the same text, so that a JSON reader's line (jq -r .text) is the text
    // transcript's, a newline in it \x0a, never a line of its own.
    std::string shown = printable(text);
    if (timeline_)
        timeline_->add({micros, since, channel, text, now + ' ' + channel + ' ' + shown});
    else if (format_ == TranscriptFormat::Text)
        out_ << now << ' ' << channel << ' ' << shown << '\n';
    else {
        out_ << "{\"time\":" << now << ",\"channel\":" << jsonString(channel) << ",\"text\":" << jsonString(shown);
        for (const auto &[key, value] : fields)
            out_ << ",\"" << key << "\":" << jsonValue(value);
        out_ << "}\n";
    }
    if (flush_)
        out_.flush();
    if (std::string line = channel + ' ' + text; sinceCommand_.insert(line).second)
        sinceCommandInOrder_.push_back(std::move(line));
}

void Transcript::startPanel(unsigned value)
{
    if (timeline_)
        timeline_->startPanel(value);
}

void Transcript::requireWritable() const
{
    if (!out_)
        throw TranscriptUnwritable();
}

void Transcript::end()
{
    if (timeline_)
        timeline_->write(out_);
    out_.flush();
}

void Transcript::beginCommand()
{
    if (!expectSeen_)
        return;
    sinceCommand_.clear();
    sinceCommandInOrder_.clear();
    expectSeen_ = false;
}

bool Transcript::expected(const std::string &channel, const std::string &text)
{
    expectSeen_ = true;
    return sinceCommand_.count(channel + ' ' + text) > 0;
}

std::string Transcript::closest(const std::string &channel, const std::string &text) const
{
    const std::string wanted = channel + ' ' + text;
    std::string best;
    size_t bestShared = 0;
    for (const std::string &line : sinceCommandInOrder_) {
        if (line.compare(0, channel.size() + 1, wanted, 0, channel.size() + 1) != 0)
            continue;
        size_t shared = std::mismatch(line.begin(), line.end(), wanted.begin(), wanted.end()).first - line.begin();
        // Sharing less than half the text is no likeness worth showing.
        if ((shared - channel.size() - 1) * 2 >= text.size() && (best.empty() || shared > bestShared)) {
            best = line;
            bestShared = shared;
        }
    }
    return best;
}

} // namespace sim
