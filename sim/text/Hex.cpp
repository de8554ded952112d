/*
 * Formats numbers as lower-case hexadecimal after 0x, unpadded for any width or padded to two
 * digits for a byte.
 */
#include "sim/text/Hex.h"

#include <cstdio>

namespace sim {

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string hexByte(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

} // namespace sim
