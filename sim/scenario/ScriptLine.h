#pragma once
// One line of a scenario, split into words, with the readers of the values that commands take.
// Every mistake throws SourceError with the line's place.
#include "sim/text/SourceError.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

// The longest line a script may have: a longer one is a mistake, not a reason to fill memory.
constexpr size_t kMaxScriptLine = 4096;

// Reads the next line, without its line feed, into `text`; false at the end of the input.
// Throws SourceError at `where` for a line longer than kMaxScriptLine, or for a read error,
// which is no end of the script.
bool readScriptLine(std::istream &in, std::string &text, const SourceLocation &where);

class ScriptLine {
public:
    // Words are separated by blanks; "#" at the start of a word begins a comment.
    ScriptLine(const std::string &text, SourceLocation where);

    bool empty() const { return words_.empty(); }
    size_t size() const { return words_.size(); }
    const std::string &operator[](size_t i) const { return words_[i]; }
    // From word i to the last word, as written (an expected text, a preference string).
    std::string rest(size_t i) const;
    // The words with single blanks between them.
    std::string joined() const;

    [[noreturn]] void fail(const std::string &message) const;
    // The command's syntax, which a line that does not fit it is told ("usage: ec REG VALUE").
    void setUsage(const char *syntax) { usage_ = syntax; }
    [[noreturn]] void failUsage(const char *usage = nullptr) const;
    // Unless the line has that many words, failUsage: with the usage given, or the command's.
    void requireCount(size_t count, const char *usage = nullptr) const;
    void requireAtLeast(size_t count, const char *usage = nullptr) const;

    // Word i as a decimal or 0x number from 0 to max; `what` names it in the message.
    uint64_t number(size_t i, uint64_t max, const char *what) const;
    // The same with an optional minus sign, from -(max + 1) to max.
    int64_t signedNumber(size_t i, int64_t max, const char *what) const;
    // Word i as a duration ("100us", "50ms", "1.5s") in whole microseconds.
    uint64_t duration(size_t i) const;

private:
    SourceLocation where_;
    std::string text_;
    std::vector<std::string> words_;
    std::vector<size_t> starts_;
    std::vector<size_t> ends_;
    const char *usage_ = "";
};

} // namespace sim
