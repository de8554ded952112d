#include "sim/timeline/Xml.h"

#include "sim/text/Utf8.h"

namespace sim {

namespace {

constexpr const char *kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The length of the valid UTF-8 character at `at` that XML allows, or 0: of the controls only
// tab, line feed and carriage return, and neither U+FFFE nor U+FFFF (EF BF BE, EF BF BF).
size_t characterLength(std::string_view text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20)
        return lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    size_t length = utf8SequenceLength(text, at);
    bool notACharacter = length == 3 && lead == 0xef && static_cast<unsigned char>(text[at + 1]) == 0xbf &&
                         static_cast<unsigned char>(text[at + 2]) >= 0xbe;
    return notACharacter ? 0 : length;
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
