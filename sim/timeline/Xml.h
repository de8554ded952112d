#pragma once
// Text as it may stand in an XML document: the transcript carries whatever the driver logged
// and the scripts said, which may hold markup characters, control bytes or broken UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// Escapes the markup characters (for text and attribute values alike) and puts U+FFFD in place
// of each byte that is no valid UTF-8 and of each character that XML does not allow.
std::string xmlText(std::string_view text);

// How many characters xmlText's result shows: the width of the text in a monospaced font.
size_t shownCharacters(std::string_view text);

} // namespace sim
