/*
 * Checks each digit before std::stoull converts them, because stoull alone would accept leading
 * blanks, a sign or trailing text.
 */
#include "sim/text/Number.h"

#include <cctype>
#include <stdexcept>

namespace sim {

NumberForm parseUnsigned(const std::string &text, uint64_t &value)
{
    // A bare "0x" does not count as hexadecimal, so it fails as decimal at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t digits = hex ? 2 : 0;
    if (digits >= text.size())
        return NumberForm::NotANumber;
    for (size_t i = digits; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(hex ? isxdigit(c) : isdigit(c)))
            return NumberForm::NotANumber;
    }
    try {
        value = std::stoull(text.substr(digits), nullptr, hex ? 16 : 10);
    } catch (const std::out_of_range &) {
        return NumberForm::TooLarge;
    }
    return NumberForm::Number;
}

} // namespace sim
