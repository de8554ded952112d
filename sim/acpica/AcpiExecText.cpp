#include "sim/acpica/AcpiExecText.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/HexDigit.h"
#include "sim/text/Pattern.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sim::acpiexec {

namespace {

bool isHexByte(const std::string &text, size_t at) {
    return at + 1 < text.size() && hexDigit(text[at]) >= 0 && hexDigit(text[at + 1]) >= 0;
}

uint64_t hexValue(const std::string &text) { return std::stoull(text, nullptr, 16); }

// Rows "    0010: 00 1f ...  // ..." from `at` on, where the first row may follow on the same line
// (a buffer of one row). Hand-parsed: a register image is read after every evaluation.
std::vector<uint8_t> hexDump(const std::string &text, size_t at) {
    std::vector<uint8_t> bytes;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            ++at;
        if (at + 5 > text.size() || !isHexByte(text, at) || !isHexByte(text, at + 2) || text[at + 4] != ':')
            return bytes;
        at += 5;
        while (at < text.size() && text[at] == ' ' && isHexByte(text, at + 1) &&
               (at + 3 == text.size() || text[at + 3] == ' ' || text[at + 3] == '\n')) {
            bytes.push_back(static_cast<uint8_t>(hexDigit(text[at + 1]) << 4 | hexDigit(text[at + 2])));
            at += 3;
        }
        at = text.find('\n', at);
        if (at == std::string::npos)
            return bytes;
    }
}

// The word that follows `prefix` at `at`, e.g. the status name after "failed with status ".
std::string wordAfter(const std::string &text, size_t at, const std::string &prefix) {
    size_t begin = at + prefix.size(), end = begin;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return text.substr(begin, end - begin);
}

// "[LEVEL ]PATH TYPE NODE OWNER REST", the line of one object in "find" and "namespace".
std::optional<NamespaceEntry> readEntry(const std::string &line) {
    static const Pattern object(R"(^\s*(?:(\d+)\s+)?([^\s\d]\S*)\s+(\w+)\s+(\S+)\s+([0-9A-Fa-f]+)\b\s*(.*)$)");
    static const Pattern string(R"(^Len\s+[0-9A-Fa-f]+\s+"([^"]*)\")");
    static const Pattern integer(R"(^=\s+([0-9A-Fa-f]+))");
    static const Pattern field(R"(^Rgn\s+\[(\w+)\]\s+Off\s+([0-9A-Fa-f]+)\s+Len\s+([0-9A-Fa-f]+))");
    Match match = object.search(line);
    if (!match)
        return std::nullopt;
    NamespaceEntry entry;
    entry.level = match.matched(1) ? std::stoi(match[1]) : -1;
    entry.path = match[2];
    entry.type = match[3];
    entry.node = match[4];
    entry.owner = static_cast<unsigned>(hexValue(match[5]));
    const std::string &rest = match[6];
    Match detail;
    if (entry.type == "String" && (detail = string.search(rest))) {
        entry.string = detail[1];
    } else if (entry.type == "Integer" && (detail = integer.search(rest))) {
        entry.integer = hexValue(detail[1]);
    } else if (entry.type == "RegionField" && (detail = field.search(rest))) {
        entry.region = detail[1];
        entry.bitOffset = static_cast<unsigned>(hexValue(detail[2]));
        entry.bitLength = static_cast<unsigned>(hexValue(detail[3]));
    }
    return entry;
}

// Where the prompt "- " begins, at the start of a line and last in the text; npos before it
// has come. It may be followed by stray line feeds and by what a Notify's thread prints late
// ("ACPI Exec: ... Received a Device Notify ..."), which belongs to no command: the tables'
// start leaves such threads running.
size_t promptAt(const std::string &text) {
    size_t at = text.rfind("- ");
    while (at != std::string::npos && at != 0 && text[at - 1] != '\n')
        at = at == 0 ? std::string::npos : text.rfind("- ", at - 1);
    if (at == std::string::npos)
        return at;
    const std::string late = "ACPI Exec: ";
    for (size_t line = at + 2; line < text.size();) {
        if (text[line] == '\n') {
            ++line;
            continue;
        }
        size_t end = text.find('\n', line);
        if (end == std::string::npos || text.compare(line, late.size(), late) != 0)
            return std::string::npos;
        line = end + 1;
    }
    return at;
}

std::vector<NamespaceEntry> readEntries(const std::string &answer) {
    std::vector<NamespaceEntry> entries;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);)
        if (std::optional<NamespaceEntry> entry = readEntry(line))
            entries.push_back(std::move(*entry));
    return entries;
}

} // namespace

std::string execute(const std::string &path, const std::string &arguments) {
    return "ex " + path + (arguments.empty() ? "" : " " + arguments);
}
std::string find(const std::string &segment) { return "find " + segment; }
std::string listNamespace(const std::string &path, int depth) {
    return "namespace " + path + (depth > 0 ? " " + std::to_string(depth) : "");
}
std::string dump(const std::string &pathOrNode) { return "dump " + pathOrNode; }
std::string disassemble(const std::string &path) { return "disassemble " + path; }
std::string load(const std::string &file) { return "load " + file; }
std::string tables() { return "tables"; }
std::string installInterface(const std::string &name) { return "osi install \"" + name + "\""; }
std::string removeInterface(const std::string &name) { return "osi remove \"" + name + "\""; }

bool endsAtPrompt(const std::string &output) { return promptAt(output) != std::string::npos; }

std::string readAnswer(std::string output, const std::string &line) {
    // What a Notify's thread printed after the prompt belongs to this command's evaluation.
    output.erase(promptAt(output), 2);
    output.erase(0, std::min(output.find_first_not_of('\n'), output.size()));
    if (output.compare(0, line.size() + 1, line + "\n") == 0)
        output.erase(0, line.size() + 1);
    return output;
}

std::optional<LoadSummary> readLoadSummary(const std::string &start) {
    // ACPICA writes "ACPI: " and the rest of the line apart, and a line that another of its
    // threads writes can fall between the two: the count is read without the prefix.
    static const Pattern loaded(R"((\d+) ACPI AML tables successfully acquired and loaded)");
    static const Pattern partly(R"((\d+) table load failures, (\d+) successful)");
    Match match;
    if ((match = loaded.search(start)))
        return LoadSummary{std::stoul(match[1]), 0};
    if ((match = partly.search(start)))
        return LoadSummary{std::stoul(match[2]), std::stoul(match[1])};
    return std::nullopt;
}

std::string readRelease(const std::string &start) {
    static const Pattern version(R"(version (\d{8}))");
    Match match = version.search(start);
    return match ? match[1] : std::string();
}

std::vector<NamespaceEntry> readFound(const std::string &answer) { return readEntries(answer); }

NamespaceListing readNamespace(const std::string &answer) {
    static const Pattern header(R"(\(from \S+ \((\S+)\) subtree\))");
    NamespaceListing listing;
    Match match = header.search(answer);
    listing.node = match ? match[1] : std::string();
    for (NamespaceEntry &entry : readEntries(answer))
        if (entry.level >= 0)
            listing.entries.push_back(std::move(entry));
    return listing;
}

std::optional<Region> readRegion(const std::string &answer) {
    static const Pattern space(R"(Space Id : ([0-9A-Fa-f]+))");
    // A region at address 0 prints "Address : (nil)".
    static const Pattern address(R"(Address : (0x[0-9A-Fa-f]+|\(nil\)))");
    static const Pattern length(R"(Length : ([0-9A-Fa-f]+))");
    Match spaceMatch = space.search(answer), addressMatch = address.search(answer), lengthMatch = length.search(answer);
    if (!spaceMatch || !addressMatch || !lengthMatch)
        return std::nullopt;
    return Region{static_cast<unsigned>(hexValue(spaceMatch[1])),
                  addressMatch[1] == "(nil)" ? 0 : hexValue(addressMatch[1]), hexValue(lengthMatch[1])};
}

std::string readPathname(const std::string &answer) {
    static const Pattern pathname(R"(Namespace Node - Pathname: (\S+))");
    Match match = pathname.search(answer);
    return match ? match[1] : std::string();
}

std::vector<LoadedTable> readTables(const std::string &answer) {
    // "  1 01    Loaded Internal/physical ACPI: DSDT 0x... 009AC3 (v02 LENOVO SNB-CPT  ...": the
    // table's owner id (in decimal here, though a namespace listing prints it in hex),
    // signature and OEM table id. The ids are printed in fields of 6 and 8 characters, padded
    // with blanks, and may hold blanks of their own ("A M I ", "AMD CPU").
    static const Pattern table(R"(^\s*\d+\s+(\d+)\s+Loaded\s.*?:\s+(\S{4})\s+\S+\s+\S+\s+\(v\d+ .{6} (.{8}) )");
    std::vector<LoadedTable> tables;
    std::istringstream lines(answer);
    Match match;
    for (std::string line; std::getline(lines, line);)
        if ((match = table.search(line))) {
            std::string id = match[3];
            id.erase(id.find_last_not_of(' ') + 1);
            tables.push_back({static_cast<unsigned>(std::stoul(match[1])), match[2], id});
        }
    return tables;
}

AmlResult readEvaluation(const std::string &answer) {
    AmlResult result;
    if (answer.find(" Notify on ") != std::string::npos)
        result.notified = readNotifications(answer);
    // Any exception, a loop that outlasted the loop time-out among them, is what the kernel's
    // interpreter would have ended the method with.
    const std::string exception = "Exception AE_";
    if (size_t at = answer.find(exception); at != std::string::npos) {
        result.kind = AmlResult::Kind::Failed;
        result.failure = "AE_" + wordAfter(answer, at, exception);
        return result;
    }
    const std::string failed = "failed with status ";
    if (size_t at = answer.find(failed); at != std::string::npos) {
        result.kind = AmlResult::Kind::Failed;
        result.failure = wordAfter(answer, at, failed);
        return result;
    }
    if (answer.find("No object was returned from evaluation") != std::string::npos) {
        result.kind = AmlResult::Kind::Nothing;
        return result;
    }
    // The first "[Type]" at the start of a line names the returned object; a package's
    // elements come after it.
    for (size_t line = 0; line < answer.size(); line = answer.find('\n', line) + 1) {
        size_t at = answer.find_first_not_of(' ', line);
        if (at == std::string::npos)
            break;
        if (answer[at] == '[') {
            const std::string integer = "[Integer] = ", buffer = "[Buffer] Length ";
            if (answer.compare(at, integer.size(), integer) == 0 && isHexByte(answer, at + integer.size())) {
                result.kind = AmlResult::Kind::Integer;
                result.integer = std::stoull(answer.substr(at + integer.size(), 16), nullptr, 16);
            } else if (answer.compare(at, buffer.size(), buffer) == 0) {
                result.kind = AmlResult::Kind::Buffer;
                size_t equals = answer.find('=', at);
                result.bytes = equals == std::string::npos ? std::vector<uint8_t>() : hexDump(answer, equals + 1);
            }
            return result;
        }
        if (answer.find('\n', line) == std::string::npos)
            break;
    }
    return result;
}

std::vector<DeviceNotify> readNotifications(const std::string &text) {
    // Values below 0x80 (the driver's own codes among them) are what acpiexec calls a System Notify.
    static const Pattern notify(R"(Received a (?:Device|System) Notify on \[\w+\] (0x[0-9a-f]+) Value 0x([0-9A-Fa-f]+))");
    std::vector<DeviceNotify> found;
    for (const Match &match : notify.searchAll(text))
        found.push_back({match[1], static_cast<uint32_t>(std::stoul(match[2], nullptr, 16))});
    return found;
}

bool readTableLoaded(const std::string &answer) {
    return answer.find("successfully installed and loaded") != std::string::npos;
}

std::string readResourceFailure(const std::string &text) {
    // Read after every answer: plain searches first.
    static const Pattern allocation(R"(Could not allocate size (\d+))");
    if (text.find("Could not allocate size ") != std::string::npos)
        if (Match match = allocation.search(text))
            return "could not allocate " + match[1] + " bytes";
    // Its Notify handlers run on threads of their own.
    if (text.find("Create thread failed") != std::string::npos)
        return "could not start a thread";
    if (text.find("AE_NO_MEMORY") != std::string::npos)
        return "ran out of memory (AE_NO_MEMORY)";
    return "";
}

std::string readCrash(const std::string &text) {
    static const Pattern unknown(R"(Unknown Signal, ([0-9A-Fa-f]+))");
    if (text.find("Segmentation Fault") != std::string::npos)
        return "met a segmentation fault (SIGSEGV)";
    if (Match match = unknown.search(text))
        return "got signal " + std::to_string(std::stoul(match[1], nullptr, 16));
    return "";
}

std::optional<std::string> readDisassembly(const std::string &answer) {
    if (answer.find("Could not find [") != std::string::npos)
        return std::nullopt;
    // ACPICA's own messages (a name that it repaired on the way) are no part of the body.
    static const Pattern ownMessage(R"((^|\n)ACPI (Warning|Error): [^\n]*)");
    // 20250404 writes an empty body against its bracket: "Buffer (0x04){}".
    static const Pattern emptyBody(R"(\)\{\})");
    std::string body = ownMessage.replaceAll(answer, "");
    body.erase(0, std::min(body.find_first_not_of('\n'), body.size()));
    return emptyBody.replaceAll(body, ") {}");
}

std::vector<NotifyStatement> readNotifyStatements(const std::string &body) {
    static const Pattern notify(R"(Notify\s*\(\s*([\\^]*)([A-Z0-9_.]+)\s*,\s*(0x[0-9A-Fa-f]+)\s*\))");
    std::vector<NotifyStatement> statements;
    for (const Match &match : notify.searchAll(codeOf(body)))
        statements.push_back({match[1], match[2], static_cast<uint32_t>(std::stoul(match[3], nullptr, 16))});
    return statements;
}

} // namespace sim::acpiexec
