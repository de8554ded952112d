#include "sim/patch/PlistFile.h"

#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

namespace {

size_t lineAt(std::string_view text, size_t offset) {
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

bool nameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// What holds no element: comments, character data, processing instructions, declarations.
struct Skipped {
    const char *start;
    const char *end;
};
constexpr Skipped kSkipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};

// The offset of the first element nested deeper than the limit, or npos. Errs on the side of
// depth wherever a parser might read the text otherwise: a tag ends at its first '>', whatever
// quotes it holds; only a bare `<name/>` closes itself; an end tag closes only the element it
// names. What libplist refuses as no XML is left to it.
size_t tooDeep(std::string_view text) {
    std::vector<std::string_view> open;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::string_view rest = text.substr(at);
        auto skipped = std::find_if(std::begin(kSkipped), std::end(kSkipped),
                                    [&](const Skipped &s) { return rest.rfind(s.start, 0) == 0; });
        if (skipped != std::end(kSkipped)) {
            at = text.find(skipped->end, at + std::string_view(skipped->start).size());
            if (at == std::string_view::npos)
                return at;
            continue;
        }
        size_t close = text.find('>', at);
        if (close == std::string_view::npos)
            return close;
        std::string_view tag = text.substr(at + 1, close - at - 1);
        at = close;
        bool endTag = !tag.empty() && tag[0] == '/';
        std::string_view name = tag.substr(endTag ? 1 : 0);
        name = name.substr(0, static_cast<size_t>(std::find_if_not(name.begin(), name.end(), nameChar) - name.begin()));
        if (endTag) {
            if (!open.empty() && open.back() == name)
                open.pop_back();
            continue;
        }
        std::string_view after = tag.substr(name.size());
        if (!name.empty() && !after.empty() && after.back() == '/' &&
            after.find_first_not_of(" \t\r\n") == after.size() - 1)
            continue;
        open.push_back(name);
        if (open.size() > kPlistDepthLimit)
            return close;
    }
    return std::string_view::npos;
}

} // namespace

Plist readPlistFile(const std::filesystem::path &file) {
    std::string text = readOwnerFile(file, OwnerLinks::Followed);
    auto fail = [&](const std::string &what) -> PatchError { return PatchError(file.string() + ": " + what); };
    if (size_t nul = text.find('\0'); nul != std::string::npos)
        throw fail("line " + std::to_string(lineAt(text, nul)) + " holds a NUL byte, which no property list may hold");
    if (size_t deep = tooDeep(text); deep != std::string::npos)
        throw fail("line " + std::to_string(lineAt(text, deep)) + " nests elements deeper than " +
                   std::to_string(kPlistDepthLimit) + " levels");
    plist_t parsed = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &parsed);
    Plist root(parsed);
    if (!PLIST_IS_DICT(root.get()))
        throw fail("not an XML property list holding a dictionary");
    return root;
}

} // namespace sim
