// Read first by the sources that use std::regex in a GCC build with AddressSanitizer (see
// GccAsanRegex.cmake): the regex headers under a pragma, everything else as it was.
#include <functional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
