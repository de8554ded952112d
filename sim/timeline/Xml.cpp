#include "sim/timeline/Xml.h"

#include <cstdint>

namespace sim {

namespace {

constexpr const char *kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The length of the valid UTF-8 character at `at` that XML allows, or 0.
size_t characterLength(std::string_view text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > text.size())
        return 0;
    uint32_t code = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool overlong = code < kShortest[length];
    bool surrogate = code >= 0xd800 && code <= 0xdfff;
    bool notACharacter = code == 0xfffe || code == 0xffff || code > 0x10ffff;
    return overlong || surrogate || notACharacter ? 0 : length;
}

} // namespace

std::string xmlText(std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t length = characterLength(text, at);
        if (length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        switch (text[at]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

size_t shownCharacters(std::string_view text)
{
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) {
        size_t length = characterLength(text, at);
        at += length == 0 ? 1 : length;
    }
    return count;
}

} // namespace sim
