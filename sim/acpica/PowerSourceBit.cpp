#include "sim/acpica/PowerSourceBit.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlObjects.h"
#include "sim/acpica/AmlPath.h"

#include <set>

namespace sim {

namespace {

// Address space ids as ACPI numbers them.
constexpr unsigned kSystemMemory = 0;
constexpr unsigned kEmbeddedControl = 3;

} // namespace

std::optional<PowerSourceBit> powerSourceBit(AcpiExecFirmware &tables, const std::string &adapter) {
    const std::string method = child(adapter, "_PSR");
    Debugger ask = [&](const std::string &line) { return tables.debuggerCommand(line); };
    std::string body = codeOf(acpiexec::readDisassembly(ask(acpiexec::disassemble(method))).value_or(""));
    std::set<std::string> names;
    for (const std::string &name : namesIn(body))
        names.insert(name);
    std::optional<PowerSourceBit> found;
    for (const std::string &name : names) {
        std::optional<acpiexec::NamespaceEntry> field = resolveName(ask, name, method);
        if (!field || field->type != "RegionField" || field->bitLength != 1)
            continue;
        std::optional<FieldPlace> place = placeOf(ask, *field);
        if (!place)
            continue;
        unsigned spaceId = place->region.space;
        uint64_t base = place->region.address;
        // EC memory itself, or the window that maps it and the harness keeps equal to it; else
        // memory that the EC keeps apart from its registers (the B570e's ECMB, the G50's ECMM).
        bool inEcRegister = spaceId == kEmbeddedControl || (spaceId == kSystemMemory && tables.ecMemoryWindow() == base);
        if (inEcRegister && spaceId == kSystemMemory)
            base = 0;
        else if (!inEcRegister && spaceId != kSystemMemory)
            continue;
        uint64_t address = base + place->bitOffset / 8;
        if (inEcRegister && address > 0xff)
            continue;
        if (found && found->field != unpadded(field->path))
            return std::nullopt;
        found = PowerSourceBit{unpadded(field->path), inEcRegister, address, static_cast<uint8_t>(1u << (place->bitOffset % 8))};
    }
    return found;
}

} // namespace sim
