#include "sim/acpica/AmlNames.h"

#include "sim/acpica/AmlPath.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sim {

namespace {

bool segmentChar(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; }
bool segmentStart(char c) { return std::isupper(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

std::string codeOf(const std::string &body) {
    std::string code;
    for (size_t i = 0; i < body.size();) {
        if (body.compare(i, 2, "//") == 0) {
            i = std::min(body.find('\n', i), body.size());
        } else if (body.compare(i, 2, "/*") == 0) {
            size_t end = body.find("*/", i + 2);
            i = end == std::string::npos ? body.size() : end + 2;
            code += ' ';
        } else if (body[i] == '"') {
            size_t end = body.find('"', i + 1);
            i = end == std::string::npos ? body.size() : end + 1;
            code += "\"\"";
        } else {
            code += body[i++];
        }
    }
    return code;
}

std::vector<std::string> namesIn(const std::string &text) {
    std::vector<std::string> names;
    for (size_t i = 0; i < text.size();) {
        size_t start = text[i] == '\\' ? i + 1 : i;
        bool begins = start < text.size() && segmentStart(text[start]) && (i == 0 || !wordChar(text[i - 1]));
        if (!begins) {
            ++i;
            continue;
        }
        size_t end = start, segment = 0;
        bool fits = true;
        while (end < text.size() && (segmentChar(text[end]) || (text[end] == '.' && segment > 0))) {
            segment = text[end] == '.' ? 0 : segment + 1;
            fits = fits && segment <= 4;
            ++end;
        }
        if (fits && segment > 0 && (end == text.size() || !wordChar(text[end])))
            names.push_back(text.substr(i, end - i));
        i = std::max(end, i + 1);
    }
    return names;
}

size_t closingBracket(const std::string &text, size_t open) {
    const char opening = text[open], closing = opening == '(' ? ')' : '}';
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == opening)
            ++depth;
        else if (text[i] == closing && --depth == 0)
            return i;
    }
    return std::string::npos;
}

std::string trimmed(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t\n");
    size_t end = text.find_last_not_of(" \t\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::vector<StoreStatement> storesIn(const std::string &code) {
    std::vector<StoreStatement> stores;
    const std::string store = "Store (";
    for (size_t at = code.find(store); at != std::string::npos; at = code.find(store, at + 1)) {
        if (at > 0 && wordChar(code[at - 1]))
            continue;
        size_t open = at + store.size() - 1, close = closingBracket(code, open);
        if (close == std::string::npos)
            break;
        // The destination follows the last comma outside the source's own brackets.
        int depth = 0;
        size_t comma = std::string::npos;
        for (size_t i = open + 1; i < close; ++i) {
            depth += code[i] == '(' ? 1 : code[i] == ')' ? -1 : 0;
            if (code[i] == ',' && depth == 0)
                comma = i;
        }
        if (comma != std::string::npos)
            stores.push_back({at, trimmed(code.substr(open + 1, comma - open - 1)), trimmed(code.substr(comma + 1, close - comma - 1))});
    }
    return stores;
}

std::string unpadded(const std::string &path) {
    std::string out;
    std::istringstream segments(path);
    for (std::string segment; std::getline(segments, segment, '.');) {
        while (segment.size() > 1 && segment.back() == '_' && segment != "\\_")
            segment.pop_back();
        out += (out.empty() ? "" : ".") + segment;
    }
    return out;
}

std::string lastSegment(const std::string &path) {
    size_t at = path.find_last_of(".\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool mayResolveTo(const std::string &candidate, const std::string &name, const std::string &from) {
    std::string path = unpadded(candidate), written = unpadded(name);
    if (written[0] == '\\')
        return path == written;
    if (written[0] == '^') {
        size_t up = written.find_first_not_of('^');
        std::string scope = unpadded(from);
        for (size_t i = 0; i < up; ++i)
            scope = parentOf(scope);
        return path == child(scope, written.substr(up));
    }
    if (written.find('.') != std::string::npos)
        return path.size() > written.size() && path.compare(path.size() - written.size(), written.size(), written) == 0 &&
               path[path.size() - written.size() - 1] == '.';
    return lastSegment(path) == written && encloses(parentOf(path), unpadded(from));
}

} // namespace sim
