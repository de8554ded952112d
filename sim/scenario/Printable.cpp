/*
 * Walks the text one UTF-8 sequence at a time and either copies the sequence or escapes its bytes,
 * so a newline comes out as \x0a.
 */
#include "sim/scenario/Printable.h"

#include "sim/text/Utf8.h"

#include <cstdio>

namespace sim {

std::string printable(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8SequenceLength(text, i);
        // C1 controls (U+0080..U+009F) are UTF-8 too, and some terminals obey them.
        bool c1 = c == 0xc2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (length == 0 || c < 0x20 || c == 0x7f || c1) {
            // A C1 control loses both its bytes at once, so U+0085 becomes \xc2\x85; a bad byte is
            // escaped alone and reading resumes at the next.
            size_t count = c1 ? 2 : 1;
            for (size_t k = 0; k < count; ++k) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i + k]));
                out += escaped;
            }
            i += count;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

} // namespace sim
