#pragma once
// Where the shell's lines come from: a stream as it is, or a person at a terminal.
#include <optional>
#include <string>

namespace sim {

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line, without its line feed; nothing at the end of the input. Throws SourceError
    // for a line that is refused (longer than a script line may be: the next call goes on after
    // it) or for input that cannot be read (the next call answers nothing).
    virtual std::optional<std::string> next() = 0;
};

} // namespace sim
