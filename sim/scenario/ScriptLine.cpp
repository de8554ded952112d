/*
 * Reads a script line by line and turns the words of a line into checked values. readScriptLine()
 * fetches the raw text, the ScriptLine constructor splits it and remembers where each word stood,
 * and the readers convert single words on request. Their mistakes go through fail(), which adds
 * the line's place. The readers index words_ unchecked, so a command checks its word count first.
 */
#include "sim/scenario/ScriptLine.h"

#include "sim/text/Joined.h"
#include "sim/text/Number.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>

namespace sim {

namespace {

const char *const kNotANumber = "is not a number (decimal, or hexadecimal after 0x)";

} // namespace

bool readScriptLine(std::istream &in, std::string &text, const SourceLocation &where)
{
    text.clear();
    // Cleared so that a read error does not report a code left by an earlier call.
    errno = 0;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (c == '\n')
            return true;
        // Tested before the byte is added, so a line of exactly 4096 bytes passes and the next
        // byte throws.
        if (text.size() == kMaxScriptLine)
            throw SourceError(where, "the line is longer than " + std::to_string(kMaxScriptLine) + " bytes");
        text += static_cast<char>(c);
    }
    if (in.bad())
        throw SourceError(where, std::string("cannot be read: ") + (errno ? std::strerror(errno) : "read error"));
    // A last line without a line feed still counts as a line. An empty line in the middle has
    // returned true above, so false here means the end.
    return !text.empty();
}

ScriptLine::ScriptLine(const std::string &text, SourceLocation where) : where_(std::move(where)), text_(text)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // Only a "#" that begins a word starts a comment; in "a#b" it is part of the word.
        if (i >= text.size() || text[i] == '#')
            break;
        size_t start = i;
        while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
            ++i;
        words_.push_back(text.substr(start, i - start));
        starts_.push_back(start);
        ends_.push_back(i);
    }
}

std::string ScriptLine::rest(size_t i) const
{
    // Cut from the original text, so blanks between the words survive, while trailing blanks and a
    // comment are dropped. Word i must exist.
    return text_.substr(starts_[i], ends_.back() - starts_[i]);
}

std::string ScriptLine::joined() const { return sim::joined(words_, " "); }

void ScriptLine::fail(const std::string &message) const
{
    throw SourceError(where_, message);
}

void ScriptLine::failUsage(const char *usage) const
{
    fail(std::string("usage: ") + (usage ? usage : usage_));
}

void ScriptLine::requireCount(size_t count, const char *usage) const
{
    if (words_.size() != count)
        failUsage(usage);
}

void ScriptLine::requireAtLeast(size_t count, const char *usage) const
{
    if (words_.size() < count)
        failUsage(usage);
}

uint64_t ScriptLine::number(size_t i, uint64_t max, const char *what) const
{
    uint64_t value = 0;
    NumberForm form = parseUnsigned(words_[i], value);
    if (form == NumberForm::NotANumber)
        fail(std::string(what) + " \"" + words_[i] + "\" " + kNotANumber);
    if (form == NumberForm::TooLarge || value > max)
        fail(std::string(what) + " " + words_[i] + " is more than " + std::to_string(max));
    return value;
}

int64_t ScriptLine::signedNumber(size_t i, int64_t max, const char *what) const
{
    // A lone "-" is not taken as a sign; it goes to the parser whole.
    bool negative = words_[i].size() > 1 && words_[i][0] == '-';
    uint64_t value = 0;
    NumberForm form = parseUnsigned(negative ? words_[i].substr(1) : words_[i], value);
    if (form == NumberForm::NotANumber)
        fail(std::string(what) + " \"" + words_[i] + "\" " + kNotANumber);
    // The negative side reaches one further: with max 127 the limit for "-128" is 128 and it
    // passes, while "128" and "-129" fail.
    uint64_t limit = static_cast<uint64_t>(max) + (negative ? 1 : 0);
    if (form == NumberForm::TooLarge || value > limit)
        fail(std::string(what) + " " + words_[i] + " is out of range (" + std::to_string(-max - 1) + " to " +
             std::to_string(max) + ")");
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

uint64_t ScriptLine::duration(size_t i) const
{
    const std::string &text = words_[i];
    size_t unitAt = text.find_first_not_of("0123456789.");
    std::string number = text.substr(0, unitAt);
    std::string unit = unitAt == std::string::npos ? "" : text.substr(unitAt);
    uint64_t scale = unit == "us" ? 1 : unit == "ms" ? 1000 : unit == "s" ? 1000000 : 0;
    size_t point = number.find('.');
    std::string whole = number.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    // A scale of 0 marks a missing or unknown unit. Refusing it here also keeps the division by
    // scale below from dividing by zero.
    if (!scale || whole.empty() || fraction.find('.') != std::string::npos ||
        (point != std::string::npos && fraction.empty()))
        fail("duration \"" + text + "\" must be a number with a unit: us, ms or s (100us, 50ms, 1.5s)");
    uint64_t value = 0;  // all the digits, the point taken out
    for (char digit : whole + fraction) {
        if (value > std::numeric_limits<uint64_t>::max() / 10)
            fail("duration \"" + text + "\" is too long");
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    // Each digit after the point divides the unit by ten; below a microsecond it must be a zero.
    for (size_t digits = fraction.size(); digits > 0; --digits) {
        // For "1.5s" value is 15 and scale 1000000; the one digit after the point makes scale
        // 100000, and the result is 1500000. For "1.0us" scale is already 1, so the last zero is
        // taken off value instead, 10 to 1; "1.5us" fails.
        if (scale > 1)
            scale /= 10;
        else if (value % 10 != 0)
            fail("duration \"" + text + "\" is finer than a microsecond");
        else
            value /= 10;
    }
    // Compared by division, because the product itself could wrap around.
    if (value > std::numeric_limits<uint64_t>::max() / scale)
        fail("duration \"" + text + "\" is too long");
    return value * scale;
}

} // namespace sim
