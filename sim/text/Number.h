#pragma once
// Numbers as the simulator's inputs write them: decimal, or hexadecimal after 0x.
#include <cstdint>
#include <string>

namespace sim {

enum class NumberForm { Number, NotANumber, TooLarge };

// The form of the text; value is set only for a number that fits in 64 bits.
NumberForm parseUnsigned(const std::string &text, uint64_t &value);

} // namespace sim
