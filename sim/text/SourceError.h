#pragma once
// A mistake in one of the simulator's inputs (a script line, a profile key), told as
// "FILE:LINE: message" so that an editor can jump to it ("FILE: message" where no line applies).
#include <stdexcept>
#include <string>

namespace sim {

struct SourceLocation {
    std::string file;
    int line = 0;  // 1 for the first; 0 for the input as a whole
};

class SourceError : public std::runtime_error {
public:
    SourceError(SourceLocation where, const std::string &message)
        : std::runtime_error(told(where, message)), where_(std::move(where)), message_(message),
          text_(told(where_, message))
    {
    }
    const SourceLocation &where() const { return where_; }
    const std::string &message() const { return message_; }
    // what() whole: an input's word or file name may hold a NUL, where what() would end.
    const std::string &text() const { return text_; }

private:
    static std::string told(const SourceLocation &where, const std::string &message)
    {
        return where.file + (where.line > 0 ? ":" + std::to_string(where.line) : "") + ": " + message;
    }

    SourceLocation where_;
    std::string message_;
    std::string text_;
};

} // namespace sim
