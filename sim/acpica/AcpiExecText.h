#pragma once
// acpiexec's debugger as text: every command line the harness sends it, and a reader for each
// kind of answer, which returns what the answer says as a record. What the releases print
// differently in what the harness reads is made one here, and nowhere else.
//
// What the readers rely on, as 20200925 and 20250404 print it (see AcpiExecSession.h for the
// session itself):
// - The start and every answer end at the prompt "- "; an answer begins with the echo of its
//   command line.
// - The start ends with "ACPI: N ACPI AML tables successfully acquired and loaded", or
//   "F table load failures, N successful"; its banner says "version YYYYMMDD".
// - "find NAME" prints one line an object: its full path, type, node address, owner id and what
//   the type adds ("Len 07 \"VPC2004\"", "= 00000000090CD041", "Rgn [ERAM] Off 010 Len 08").
//   "namespace PATH [DEPTH]" prints "ACPI Namespace (from NAME (NODE) subtree):", then the
//   same for each object, after its level and with its name segment in place of the path.
// - "dump PATH" of a region prints "Space Id : 03", "Address : 0x10" ("(nil)" for 0) and
//   "Length : 00000020"; of a node address, "Namespace Node - Pathname: PATH".
// - "tables" prints a line a table: index, owner id, "Loaded", and its header.
// - "ex PATH" answers "[Integer] = <16 hex digits>", "[Buffer] Length N =" and a hex dump
//   (on the same line when it is one row), "No object was returned from evaluation of PATH",
//   or "Evaluation of PATH failed with status AE_..."; under -vh each exception in the AML is
//   "Exception AE_... during execution". A Notify prints "Received a Device Notify on [NAME]
//   NODE Value 0xNN", a "System Notify" for a value below 0x80.
// - "disassemble PATH" prints a method's body in ASL 1.0 (Store, LNotEqual), with the names as
//   the AML wrote them and comments after some; an empty body is "Buffer (0x04) {}" in
//   20200925, "Buffer (0x04){}" in 20250404.
// - "load FILE" answers "... successfully installed and loaded".
// - "osi install NAME" and "osi remove NAME" change the list that _OSI answers from; a name in
//   double quotes may hold blanks.
// - Its own resources failing it print "Could not allocate size N", "Create thread failed" or
//   AE_NO_MEMORY; its handler of SIGSEGV prints "Segmentation Fault" and exits with status 0.
// - A name that holds a character no ACPI name may hold is repaired, with an "ACPI Warning:"
//   line wherever it is looked up: 20200925 shows the character as '*' (see RepairedNames.h),
//   20250404 as '_'.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DeviceNotify {
    std::string node; // the device's node address, as "find" and "namespace" print it
    uint32_t value;
};

// An evaluation's answer.
struct AmlResult {
    enum class Kind { Failed, Nothing, Integer, Buffer, Other };
    Kind kind = Kind::Other;
    uint64_t integer = 0;
    std::vector<uint8_t> bytes;
    std::string failure; // the AE_ status name when Failed
    // Notebook time that the AML's pauses (Sleep, Stall, Wait) asked for.
    uint64_t pausedMicros = 0;
    // The Notify operations it ran, in order.
    std::vector<DeviceNotify> notified;
};

namespace acpiexec {

// The command lines.
std::string execute(const std::string &path, const std::string &arguments = {});
std::string find(const std::string &segment);
// depth 0: acpiexec's own default, the whole subtree.
std::string listNamespace(const std::string &path, int depth = 0);
std::string dump(const std::string &pathOrNode);
std::string disassemble(const std::string &path);
std::string load(const std::string &file);
std::string tables();
// A string added to or taken from _OSI's list, quoted for the blanks of "Windows 2009".
std::string installInterface(const std::string &name);
std::string removeInterface(const std::string &name);

// Whether what was read ends at the prompt "- " that follows the start and every answer (what a
// Notify's thread prints late may come after it).
bool endsAtPrompt(const std::string &output);
// The answer to `line` in what was read up to the prompt: without the echo of the line and the
// prompt, with what a Notify's thread printed after the prompt.
std::string readAnswer(std::string output, const std::string &line);

// The start's summary: how many tables loaded, and how many failed.
struct LoadSummary {
    size_t loaded = 0;
    size_t failed = 0;
    bool operator==(const LoadSummary &) const = default;
};
std::optional<LoadSummary> readLoadSummary(const std::string &start);
// The release its banner names ("20200925"), or empty.
std::string readRelease(const std::string &start);

// One object of a "find" or "namespace" listing.
struct NamespaceEntry {
    std::string path; // the full path ("find"), or the name segment ("namespace")
    int level = -1;   // its level under the listed node ("namespace"), else -1
    std::string type; // "Method", "Integer", "String", "Region", "RegionField", ...
    std::string node;
    unsigned owner = 0;
    std::string string;    // a String's value
    uint64_t integer = 0;  // an Integer's value
    std::string region;    // a RegionField's region, its offset and length in bits
    unsigned bitOffset = 0;
    unsigned bitLength = 0;
    bool operator==(const NamespaceEntry &) const = default;
};
std::vector<NamespaceEntry> readFound(const std::string &answer);
struct NamespaceListing {
    std::string node; // the listed object's node address
    std::vector<NamespaceEntry> entries;
};
NamespaceListing readNamespace(const std::string &answer);

// A region's declaration as "dump" prints it.
struct Region {
    unsigned space = 0;
    uint64_t address = 0;
    uint64_t length = 0;
    auto operator<=>(const Region &) const = default;
};
std::optional<Region> readRegion(const std::string &answer);
// The path of a node that "dump" was asked for by its address, or empty.
std::string readPathname(const std::string &answer);

struct LoadedTable {
    unsigned owner = 0;
    std::string signature;
    std::string oemTableId;
    bool operator==(const LoadedTable &) const = default;
};
std::vector<LoadedTable> readTables(const std::string &answer);

// An evaluation's answer; the pauses are the session's to count.
AmlResult readEvaluation(const std::string &answer);
std::vector<DeviceNotify> readNotifications(const std::string &text);
bool readTableLoaded(const std::string &answer);
// What acpiexec says of its own resources failing it ("could not allocate 268435456 bytes",
// "could not start a thread"), in its start or an answer; empty when it says nothing of them.
std::string readResourceFailure(const std::string &text);
// What acpiexec's own signal handler printed before it exited (with status 0, as after a
// normal end), e.g. "met a segmentation fault (SIGSEGV)"; empty when it printed nothing of one.
std::string readCrash(const std::string &text);

// A method's body in one form for every release; none when the tables lack the method.
std::optional<std::string> readDisassembly(const std::string &answer);
// A Notify statement of a body: "Notify (^^^GFX0.DD1F, 0x87)" is {"^^^", "GFX0.DD1F", 0x87}.
struct NotifyStatement {
    std::string prefix; // the root or the carets before the name, or empty
    std::string name;
    uint32_t code = 0;
    bool operator==(const NotifyStatement &) const = default;
};
std::vector<NotifyStatement> readNotifyStatements(const std::string &body);

} // namespace acpiexec

} // namespace sim
