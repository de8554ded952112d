#include "sim/acpica/EcCommandWaits.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"
#include "sim/acpica/AslCompiler.h"
#include "sim/acpica/FirmwareError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace sim {

namespace {

// Where the bracket that closes the one at `open` stands, or npos.
size_t closing(const std::string &text, size_t open, char opening, char closingChar) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == opening)
            ++depth;
        else if (text[i] == closingChar && --depth == 0)
            return i;
    }
    return std::string::npos;
}

std::string trimmed(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t\n");
    size_t end = text.find_last_not_of(" \t\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The names that a Store before `before` writes: "Store (SOURCE, NAME)".
std::set<std::string> storedBefore(const std::string &code, size_t before) {
    std::set<std::string> stored;
    const std::string store = "Store (";
    for (size_t at = code.find(store); at != std::string::npos && at < before; at = code.find(store, at + 1)) {
        size_t open = at + store.size() - 1, close = closing(code, open, '(', ')');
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
        if (comma == std::string::npos)
            continue;
        std::string destination = trimmed(code.substr(comma + 1, close - comma - 1));
        std::vector<std::string> names = namesIn(destination);
        if (names.size() == 1 && names.front() == destination)
            stored.insert(destination);
    }
    return stored;
}

} // namespace

std::vector<std::string> namesWaitedOn(const std::string &body) {
    std::string code = codeOf(body);
    // ASL 2.0's operators ("XFC1 = 0x03", "While ((XFC1 != Zero))") would hide every store and
    // every loop from the reading below: refuse them rather than find nothing.
    if (size_t at = code.find_first_of("=!<>+*%^~|&["); at != std::string::npos) {
        size_t begin = code.rfind('\n', at) + 1, end = code.find('\n', at);
        throw FirmwareError("the disassembly is not in ASL 1.0, which the harness reads for wait loops: \"" +
                            trimmed(code.substr(begin, end == std::string::npos ? end : end - begin)) + "\"");
    }
    std::vector<std::string> waited;
    const std::string loop = "While (";
    for (size_t at = code.find(loop); at != std::string::npos; at = code.find(loop, at + 1)) {
        if (at > 0 && wordChar(code[at - 1]))
            continue;
        size_t open = code.find('{', at);
        size_t close = open == std::string::npos ? open : closing(code, open, '{', '}');
        if (close == std::string::npos)
            break;
        std::set<std::string> stored = storedBefore(code, at);
        for (const std::string &name : namesIn(code.substr(at, close - at)))
            if (stored.count(name) && std::find(waited.begin(), waited.end(), name) == waited.end())
                waited.push_back(name);
    }
    return waited;
}

EcCommandWaits::EcCommandWaits(AcpiExecSession &session, std::filesystem::path folder)
    : session_(session), folder_(std::move(folder)) {}

bool EcCommandWaits::answer(const std::vector<std::string> &methods) {
    bool cleared = false;
    for (const std::string &segment : std::set<std::string>(methods.begin(), methods.end())) {
        const std::string &clearer = clearerOf(segment);
        if (clearer.empty())
            continue;
        session_.execute(clearer);
        cleared = true;
    }
    return cleared;
}

const std::string &EcCommandWaits::clearerOf(const std::string &segment) {
    if (auto known = clearers_.find(segment); known != clearers_.end())
        return known->second;
    static const std::regex method(R"(^\s*(\\\S+)\s+Method\b)");
    std::vector<std::string> objects;
    std::istringstream lines(session_.command("find " + segment));
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, match, method) && lastSegment(unpadded(match[1])) == lastSegment(unpadded(segment)))
            for (const std::string &object : waitedObjects(match[1]))
                objects.push_back(object);
    std::string &clearer = clearers_[segment];
    if (objects.empty())
        return clearer;

    long made = std::count_if(clearers_.begin(), clearers_.end(), [](const auto &entry) { return !entry.second.empty(); });
    char name[8];
    std::snprintf(name, sizeof name, "MW%02lX", made & 0xff);
    std::ostringstream asl;
    asl << "DefinitionBlock (\"\", \"SSDT\", 2, \"MARVAN\", \"ECWAIT\", 1)\n{\n";
    for (const std::string &object : objects)
        asl << "    External (" << object << ")\n";
    asl << "    Method (\\" << name << ", 0, Serialized)\n    {\n";
    for (const std::string &object : objects)
        asl << "        " << object.substr(0, object.find(',')) << " = Zero\n";
    asl << "    }\n}\n";
    session_.load(compileAsl(asl.str(), folder_, std::string("ecwait-") + name));
    clearer = std::string("\\") + name;
    return clearer;
}

// A relative name resolves from the method's scope upward, as AML resolves it; fields and
// integers can be cleared.
std::vector<std::string> EcCommandWaits::waitedObjects(const std::string &path) {
    static const std::regex object(R"(^\s*(\\\S+)\s+(\w+))");
    std::vector<std::string> found;
    std::vector<std::string> names;
    try {
        names = namesWaitedOn(session_.command("disassemble " + path));
    } catch (const FirmwareError &error) {
        throw FirmwareError(path + ": " + error.what());
    }
    for (const std::string &name : names) {
        std::istringstream lines(session_.command("find " + lastSegment(name)));
        std::string best, type;
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, match, object))
                continue;
            std::string candidate = match[1], scope = parentOf(candidate);
            bool resolves = name[0] == '\\' ? unpadded(candidate) == unpadded(name)
                                            : lastSegment(unpadded(candidate)) == lastSegment(unpadded(name)) &&
                                                  name.find('.') == std::string::npos &&
                                                  encloses(unpadded(scope), unpadded(path));
            if (resolves && (best.empty() || scope.size() > parentOf(best).size())) {
                best = candidate;
                type = match[2];
            }
        }
        if (type == "RegionField" || type == "BankField" || type == "IndexField")
            found.push_back(best + ", FieldUnitObj");
        else if (type == "Integer")
            found.push_back(best + ", IntObj");
    }
    return found;
}

} // namespace sim
