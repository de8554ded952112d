#include "sim/acpica/InterpreterExpectations.h"

#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/EcCommandWaits.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/text/Hex.h"
#include "sim/text/Joined.h"

#include <algorithm>
#include <tuple>

namespace sim {

namespace {

using namespace acpiexec;

// What each part stands for: MVCK the VPC device, MVEC the EC with a query that notifies it
// with both kinds of value and a method that waits on an EC byte, _INI a start-up loop that
// nothing ends (-te ends it and the start goes on), MVLP the same in an evaluation, MVBD an
// exception, MVSL a pause; \_SB._INI and MVOA what _OSI answers, in the start-up and later.
constexpr const char *kNotebook = R"(DefinitionBlock ("", "DSDT", 2, "MARVAN", "CHECK", 1)
{
    Name (MVOI, Zero)
    Method (\_SB._INI, 0, NotSerialized)
    {
        If (_OSI ("Darwin")) { MVOI |= One }
        If (_OSI ("Windows 2009")) { MVOI |= 0x02 }
        If (_OSI ("Extended Address Space Descriptor")) { MVOI |= 0x04 }
    }
    Method (MVOA, 1, NotSerialized) { Return (_OSI (Arg0)) }
    Device (\_SB.MVCK)
    {
        Name (_HID, "VPC2004")
        OperationRegion (MVMW, SystemMemory, Zero, 0x0100)
        Name (MVIN, Zero)
        Method (_INI, 0, NotSerialized)
        {
            While (One) {}
            MVIN = 0x07
        }
        Method (MVFL, 1, NotSerialized) { Return (Buffer (0x02) { 0x01, 0x02 }) }
        Method (MVNO, 1, NotSerialized) { MVIN = Arg0 }
        Method (MVLP, 0, NotSerialized) { While (One) {} Return (One) }
        Method (MVBD, 0, NotSerialized) { Local0 = Package (One) { One } Return (DerefOf (Local0 [0x05])) }
        Method (MVSL, 0, NotSerialized) { Sleep (0x64) }
    }
    Device (\_SB.MVEC)
    {
        Name (_HID, EisaId ("PNP0C09"))
        OperationRegion (MVRG, EmbeddedControl, 0x10, 0x20)
        Field (MVRG, ByteAcc, NoLock, Preserve) { Offset (0x02), MVCM, 8 }
        Method (_Q11, 0, NotSerialized) { Notify (\_SB.MVCK, 0x80) Notify (\_SB.MVCK, 0x11) }
        Method (MVWT, 1, Serialized)
        {
            Local1 = Buffer (0x04) {}
            MVCM = Arg0
            While ((MVCM != Zero)) { Sleep (0x0A) }
            ^^MVCK.MVFL (Local1)
        }
    }
}
)";

// Its table code trips over an object that no table defines, as real notebooks' do.
constexpr const char *kUnloadable = R"(DefinitionBlock ("", "SSDT", 2, "MARVAN", "BROKEN", 1)
{
    External (\_SB.MVMS, IntObj)
    Method (\_SB.MVBR, 0, Serialized) { Return (\_SB.MVMS) }
    If (\_SB.MVBR () == One) { Name (\_SB.MVXX, One) }
}
)";

constexpr const char *kLoadedLater = R"(DefinitionBlock ("", "SSDT", 2, "MARVAN", "LATER", 1)
{
    Name (\MVLT, 0x2A)
}
)";

std::string described(const NamespaceEntry &entry) {
    std::string text = entry.path + " " + entry.type;
    if (entry.type == "String")
        text += " \"" + entry.string + "\"";
    else if (entry.type == "Integer")
        text += " " + hex(entry.integer);
    else if (entry.type == "RegionField")
        text += " [" + entry.region + "] bits " + hex(entry.bitOffset) + "+" + std::to_string(entry.bitLength);
    return text;
}

std::string described(const std::vector<NamespaceEntry> &entries) {
    std::vector<std::string> texts;
    for (const NamespaceEntry &entry : entries)
        texts.push_back(described(entry));
    return texts.empty() ? "nothing" : joined(texts, ", ");
}

std::string described(const AmlResult &result) {
    switch (result.kind) {
    case AmlResult::Kind::Failed: return "a failure (" + result.failure + ")";
    case AmlResult::Kind::Nothing: return "no object";
    case AmlResult::Kind::Integer: return "the integer " + hex(result.integer);
    case AmlResult::Kind::Buffer: {
        std::vector<std::string> bytes;
        for (uint8_t byte : result.bytes)
            bytes.push_back(hex(byte));
        return "a buffer (" + joined(bytes, " ") + ")";
    }
    case AmlResult::Kind::Other: break;
    }
    return "nothing the harness reads";
}

std::string described(const std::vector<std::string> &names) { return names.empty() ? "none" : joined(names, ", "); }

std::string described(const std::optional<Region> &region) {
    return region ? "space " + std::to_string(region->space) + " at " + hex(region->address) + ", " +
                        hex(region->length) + " bytes"
                  : "no region";
}

std::string described(const std::vector<DeviceNotify> &notified) {
    std::vector<std::string> texts;
    for (const DeviceNotify &notify : notified)
        texts.push_back(notify.node + " " + hex(notify.value));
    return texts.empty() ? "none" : joined(texts, ", ");
}

std::string described(const std::string &text) { return text.empty() ? "nothing" : "\"" + text + "\""; }

std::string described(bool yes) { return yes ? "yes" : "no"; }

std::string described(const std::vector<NotifyStatement> &statements) {
    std::vector<std::string> texts;
    for (const NotifyStatement &statement : statements)
        texts.push_back("Notify (" + statement.prefix + statement.name + ", " + hex(statement.code) + ")");
    return texts.empty() ? "none" : joined(texts, ", ");
}

// The first difference, told as what the harness reads and what came instead: records are
// compared as told, which leaves out what is the run's own (node addresses, owner ids).
class Differences {
public:
    template <typename T> void expect(const std::string &what, const T &expected, const T &got) {
        std::string wanted = described(expected), found = described(got);
        if (first_.empty() && wanted != found)
            first_ = what + ": expected " + wanted + ", got " + found;
    }
    const std::string &first() const { return first_; }

private:
    std::string first_;
};

NamespaceEntry entry(const std::string &path, const std::string &type) {
    NamespaceEntry made;
    made.path = path;
    made.type = type;
    return made;
}

std::vector<DeviceNotify> sorted(std::vector<DeviceNotify> notified) {
    std::sort(notified.begin(), notified.end(),
              [](const DeviceNotify &a, const DeviceNotify &b) { return std::tie(a.node, a.value) < std::tie(b.node, b.value); });
    return notified;
}

AmlResult integer(uint64_t value) {
    AmlResult result;
    result.kind = AmlResult::Kind::Integer;
    result.integer = value;
    return result;
}

AmlResult failure(const std::string &status) {
    AmlResult result;
    result.kind = AmlResult::Kind::Failed;
    result.failure = status;
    return result;
}

AmlResult nothing() {
    AmlResult result;
    result.kind = AmlResult::Kind::Nothing;
    return result;
}

AmlResult buffer(std::vector<uint8_t> bytes) {
    AmlResult result;
    result.kind = AmlResult::Kind::Buffer;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace

const std::vector<CheckTable> &interpreterCheckTables() {
    static const std::vector<CheckTable> tables{{"check", kNotebook}, {"unloadable", kUnloadable}, {"later", kLoadedLater}};
    return tables;
}

std::string interpreterDifference(const std::string &start, const std::function<std::string(const std::string &)> &ask) {
    Differences differences;
    std::optional<LoadSummary> summary = readLoadSummary(start);
    // The notebook and the harness's _OSI table load, the other fails.
    differences.expect("the start's summary of tables that load and one whose load fails", std::string("2 of 3 loaded"),
                       summary ? std::to_string(summary->loaded) + " of " +
                                     std::to_string(summary->loaded + summary->failed) + " loaded"
                               : std::string("no summary"));

    NamespaceEntry vpc = entry("\\_SB.MVCK._HID", "String"), ec = entry("\\_SB.MVEC._HID", "Integer");
    vpc.string = "VPC2004";
    ec.integer = 0x090CD041;
    differences.expect("the devices that \"find _HID\" lists", std::vector<NamespaceEntry>{vpc, ec},
                       readFound(ask(find("_HID"))));

    NamespaceListing device = readNamespace(ask(listNamespace("\\_SB.MVCK")));
    NamespaceEntry mvin = entry("MVIN", "Integer");
    mvin.integer = 7; // set after the start-up loop that -te ended
    NamespaceEntry hid = vpc;
    hid.path = "_HID";
    differences.expect("the objects that \"namespace\" lists of a device, after a start-up loop that times out",
                       std::vector<NamespaceEntry>{hid, entry("MVMW", "Region"), mvin, entry("_INI", "Method"),
                                                   entry("MVFL", "Method"), entry("MVNO", "Method"), entry("MVLP", "Method"),
                                                   entry("MVBD", "Method"), entry("MVSL", "Method")},
                       device.entries);
    differences.expect("the path of the device's node, which \"dump\" prints", std::string("\\_SB.MVCK"),
                       device.node.empty() ? std::string() : readPathname(ask(dump(device.node))));

    std::vector<NamespaceEntry> ecObjects = readNamespace(ask(listNamespace("\\_SB.MVEC", 1))).entries;
    std::vector<LoadedTable> loaded = readTables(ask(tables()));
    auto query = std::find_if(ecObjects.begin(), ecObjects.end(), [](const NamespaceEntry &each) { return each.path == "_Q11"; });
    auto owner = std::find_if(loaded.begin(), loaded.end(), [&](const LoadedTable &table) {
        return query != ecObjects.end() && table.owner == query->owner;
    });
    differences.expect("the table that \"tables\" gives as the owner of the EC's query", std::string("DSDT CHECK"),
                       owner == loaded.end() ? std::string() : owner->signature + " " + owner->oemTableId);

    NamespaceEntry field = entry("\\_SB.MVEC.MVCM", "RegionField");
    field.region = "MVRG";
    field.bitOffset = 0x10;
    field.bitLength = 8;
    differences.expect("a field that \"find\" lists", std::vector<NamespaceEntry>{field}, readFound(ask(find("MVCM"))));
    differences.expect("an EmbeddedControl region that \"dump\" prints", std::optional<Region>(Region{3, 0x10, 0x20}),
                       readRegion(ask(dump("\\_SB.MVEC.MVRG"))));
    differences.expect("a SystemMemory region at 0 that \"dump\" prints", std::optional<Region>(Region{0, 0, 0x100}),
                       readRegion(ask(dump("\\_SB.MVCK.MVMW"))));

    std::string body = readDisassembly(ask(disassemble("\\_SB.MVEC.MVWT"))).value_or("");
    std::vector<std::string> waited;
    try {
        waited = namesWaitedOn(body);
    } catch (const FirmwareError &error) {
        differences.expect("the disassembly of a method", std::string("ASL 1.0"), std::string(error.what()));
    }
    differences.expect("the names that a disassembled method waits on", std::vector<std::string>{"MVCM"}, waited);
    differences.expect("the names that a disassembled method calls", std::vector<std::string>{"MVCK.MVFL"}, namesCalled(body));
    differences.expect("an empty buffer in a disassembled method", std::string("Buffer (0x04) {}"),
                       body.find("Buffer (0x04) {}") != std::string::npos ? std::string("Buffer (0x04) {}") : body);
    differences.expect("the Notify statements of a disassembled query",
                       std::vector<NotifyStatement>{{"", "MVCK", 0x80}, {"", "MVCK", 0x11}},
                       readNotifyStatements(readDisassembly(ask(disassemble("\\_SB.MVEC._Q11"))).value_or("")));

    // A Notify's thread may print once the next command has begun.
    std::string notifying = ask(execute("\\_SB.MVEC._Q11")), next = ask(execute("\\_SB.MVCK.MVFL", "1"));
    differences.expect("what a query that notifies returns", nothing(), readEvaluation(notifying));
    std::vector<DeviceNotify> notified = readNotifications(notifying + next);
    for (DeviceNotify &notify : notified)
        notify.node = notify.node == device.node ? "\\_SB.MVCK" : "the node " + notify.node;
    differences.expect("the notifications of a Device Notify (0x80) and a System Notify (0x11)",
                       sorted({{"\\_SB.MVCK", 0x11}, {"\\_SB.MVCK", 0x80}}), sorted(notified));
    differences.expect("a buffer that a method returns", buffer({0x01, 0x02}), readEvaluation(next));
    differences.expect("a method that returns nothing", nothing(), readEvaluation(ask(execute("\\_SB.MVCK.MVNO", "3"))));
    differences.expect("an integer that a method stored", integer(3), readEvaluation(ask(execute("\\_SB.MVCK.MVIN"))));
    differences.expect("a loop that outlasts the loop time-out", failure("AE_AML_LOOP_TIMEOUT"),
                       readEvaluation(ask(execute("\\_SB.MVCK.MVLP"))));
    differences.expect("an index beyond a package", failure("AE_AML_PACKAGE_LIMIT"), readEvaluation(ask(execute("\\_SB.MVCK.MVBD"))));
    // The check's tables run with macOS's answers; ACPICA's own _OSI gives Windows's.
    differences.expect("what _OSI answered in the start-up for \"Darwin\", \"Windows 2009\" and a feature string "
                       "(1, 2, 4), as macOS answers",
                       integer(0x05), readEvaluation(ask(execute("\\MVOI"))));
    for (const auto &[name, macos, windows] : std::vector<std::tuple<std::string, uint64_t, uint64_t>>{
             {"Darwin", ~0ull, 0}, {"Windows 2006", 0, ~0ull}, {"AnotherTestString", 0, 0}}) {
        differences.expect("what _OSI answers later for \"" + name + "\", as macOS answers", integer(macos),
                           readEvaluation(ask(execute("\\MVOA", "\"" + name + "\""))));
        differences.expect("what ACPICA's own _OSI answers for \"" + name + "\", as Windows is answered",
                           integer(windows), readEvaluation(ask(execute("\\_OSI", "\"" + name + "\""))));
    }
    differences.expect("a table loaded by name", true, readTableLoaded(ask(acpiexec::load("later.aml"))));
    differences.expect("a name of the table loaded later", integer(0x2A), readEvaluation(ask(execute("\\MVLT"))));
    return differences.first();
}

} // namespace sim
