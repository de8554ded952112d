#pragma once
// Reading UTF-8 as the simulator's inputs may hold it: valid, broken, or forged.
#include <cstddef>
#include <string_view>

namespace sim {

// The length of the valid UTF-8 sequence of a character at `at` (1 for ASCII), or 0 where the
// byte there begins none.
size_t utf8SequenceLength(std::string_view text, size_t at);

} // namespace sim
