#pragma once
// Reading the driver's log by the formats that print it (core/LogMessages.h), not by its words:
// which format a line is an instance of, with what, and whether it tells a failure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Whether `line` (a log line, without its line feed) is what printf makes of `format` with
// some arguments: %s stands for any text, %x, %llx and %u for a number of that kind, %d for a
// signed one, and the rest for itself; the format's final line feed is the line's end. Answers
// the texts that the conversions printed, in order.
std::optional<std::vector<std::string>> matchLogFormat(std::string_view format, std::string_view line);

// Whether the line is an instance of one of the driver's failure formats.
bool isDriverFailure(const std::string &line);

} // namespace sim
