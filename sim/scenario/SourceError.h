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
        : std::runtime_error(where.file + (where.line > 0 ? ":" + std::to_string(where.line) : "") + ": " + message),
          where_(std::move(where)), message_(message)
    {
    }
    const SourceLocation &where() const { return where_; }
    const std::string &message() const { return message_; }

private:
    SourceLocation where_;
    std::string message_;
};

} // namespace sim
