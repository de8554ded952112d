#pragma once
// A number as the transcript and the simulator's notes show one in hexadecimal: "0x1f".
#include <cstdint>
#include <string>

namespace sim {

std::string hex(uint64_t value);
// A byte as two digits, as a register's bits are shown: "0x05".
std::string hexByte(uint8_t value);

} // namespace sim
