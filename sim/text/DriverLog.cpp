#include "sim/text/DriverLog.h"

#include "core/LogMessages.h"

#include <cctype>

namespace sim {

namespace {

bool isNumberCharacter(char conversion, char c) {
    if (conversion == 'x')
        return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c));
    return std::isdigit(static_cast<unsigned char>(c));
}

// Matches the rest of the format against the rest of the line, trying every width of a %s
// (the formats hold few of them, on short lines).
bool matchFrom(std::string_view format, std::string_view line, std::vector<std::string> &printed) {
    if (format.empty() || format == "\n")
        return line.empty();
    if (format[0] != '%' || format.size() < 2)
        return !line.empty() && line[0] == format[0] && matchFrom(format.substr(1), line.substr(1), printed);
    size_t width = 1;
    while (width < format.size() && format[width] == 'l')
        ++width;
    char conversion = width < format.size() ? format[width] : '\0';
    std::string_view rest = format.substr(std::min(width + 1, format.size()));
    if (conversion == '%')
        return !line.empty() && line[0] == '%' && matchFrom(rest, line.substr(1), printed);
    if (conversion == 's') {
        for (size_t length = 0; length <= line.size(); ++length) {
            printed.emplace_back(line.substr(0, length));
            if (matchFrom(rest, line.substr(length), printed))
                return true;
            printed.pop_back();
        }
        return false;
    }
    if (conversion != 'x' && conversion != 'u' && conversion != 'd')
        return false;
    size_t sign = conversion == 'd' && !line.empty() && line[0] == '-' ? 1 : 0;
    size_t digits = sign;
    while (digits < line.size() && isNumberCharacter(conversion, line[digits]))
        ++digits;
    if (digits == sign)
        return false;
    printed.emplace_back(line.substr(0, digits));
    if (matchFrom(rest, line.substr(digits), printed))
        return true;
    printed.pop_back();
    return false;
}

} // namespace

std::optional<std::vector<std::string>> matchLogFormat(std::string_view format, std::string_view line) {
    std::vector<std::string> printed;
    if (!matchFrom(format, line, printed))
        return std::nullopt;
    return printed;
}

bool isDriverFailure(const std::string &line) {
    for (const char *format : kLogFailureFormats)
        if (matchLogFormat(format, line))
            return true;
    return false;
}

} // namespace sim
