#include "sim/acpica/PowerSourceBit.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"
#include "sim/text/Pattern.h"

#include <set>
#include <sstream>

namespace sim {

namespace {

// Address space ids as ACPI numbers them.
constexpr unsigned kSystemMemory = 0;
constexpr unsigned kEmbeddedControl = 3;

// A name's object as AML resolves it from `method`: a path that ends in the name, the one
// in the innermost scope that encloses the method for a name of one segment.
bool resolves(const std::string &candidate, const std::string &name, const std::string &method) {
    std::string path = unpadded(candidate), written = unpadded(name);
    if (written[0] != '\\' && written.find('.') != std::string::npos)
        return path.size() > written.size() && path.compare(path.size() - written.size(), written.size(), written) == 0 &&
               path[path.size() - written.size() - 1] == '.';
    return mayResolveTo(candidate, name, method);
}

} // namespace

std::optional<PowerSourceBit> powerSourceBit(AcpiExecFirmware &tables, const std::string &adapter) {
    const std::string method = child(adapter, "_PSR");
    std::string body = codeOf(tables.debuggerCommand("disassemble " + method));
    // "\_SB.PCI0.LPCB.EC0.SW2S RegionField 0x... 001 Rgn [ERAM] Off 200 Len 01 Acc 01": the bit
    // offset in hex.
    static const Pattern field(R"(^\s*(\\\S+)\s+RegionField\s+\S+\s+\S+\s+Rgn\s+\[(\w+)\]\s+Off\s+([0-9A-Fa-f]+)\s+Len\s+([0-9A-Fa-f]+))");
    static const Pattern space(R"(Space Id : ([0-9A-Fa-f]+))");
    // A region at address 0 prints "Address : (nil)".
    static const Pattern address(R"(Address : (0x[0-9A-Fa-f]+|\(nil\)))");
    std::set<std::string> names;
    for (const std::string &name : namesIn(body))
        names.insert(name);
    std::optional<PowerSourceBit> found;
    for (const std::string &name : names) {
        std::istringstream lines(tables.debuggerCommand("find " + lastSegment(name)));
        Match match;
        std::string best, region;
        unsigned offset = 0, length = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!(match = field.search(line)) || !resolves(match[1], name, method))
                continue;
            if (best.empty() || parentOf(match[1]).size() > parentOf(best).size()) {
                best = match[1];
                region = match[2];
                offset = static_cast<unsigned>(std::stoul(match[3], nullptr, 16));
                length = static_cast<unsigned>(std::stoul(match[4], nullptr, 16));
            }
        }
        if (best.empty() || length != 1)
            continue;
        // The region is declared in the field's scope or above it.
        std::string details;
        for (std::string scope = parentOf(best);; scope = parentOf(scope)) {
            details = tables.debuggerCommand("dump " + child(scope, region));
            if (details.find("Space Id") != std::string::npos || scope == "\\")
                break;
        }
        Match at;
        if (!(match = space.search(details)) || !(at = address.search(details)))
            continue;
        unsigned spaceId = static_cast<unsigned>(std::stoul(match[1], nullptr, 16));
        uint64_t base = at[1] == "(nil)" ? 0 : std::stoull(at[1], nullptr, 16);
        // EC memory itself, or the window that maps it and the harness keeps equal to it; else
        // memory that the EC keeps apart from its registers (the B570e's ECMB, the G50's ECMM).
        bool inEcRegister = spaceId == kEmbeddedControl || (spaceId == kSystemMemory && tables.ecMemoryWindow() == base);
        if (inEcRegister && spaceId == kSystemMemory)
            base = 0;
        else if (!inEcRegister && spaceId != kSystemMemory)
            continue;
        uint64_t address = base + offset / 8;
        if (inEcRegister && address > 0xff)
            continue;
        if (found && found->field != unpadded(best))
            return std::nullopt;
        found = PowerSourceBit{unpadded(best), inEcRegister, address, static_cast<uint8_t>(1u << (offset % 8))};
    }
    return found;
}

} // namespace sim
