#pragma once
// What the simulator echoes of its inputs (words, file names, lines of a dump) goes to a terminal
// or to a reader that splits lines: a byte that would cut, break or forge a line is shown escaped.
#include <string>

namespace sim {

// The text with every control byte (NUL, newline, escape, ...), DEL, C1 control and byte of no
// valid UTF-8 sequence shown as \xHH; the rest, valid UTF-8 included, as it is.
std::string printable(const std::string &text);

} // namespace sim
