#pragma once
// Writing a file's bytes whole, through interrupted and short writes.
#include <string_view>

namespace sim {

// Writes all of `bytes` to `fd`; the errno of the write that failed, or 0.
int writeAll(int fd, std::string_view bytes);

} // namespace sim
