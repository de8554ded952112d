#include "sim/acpica/AmlObjects.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"

namespace sim {

std::optional<acpiexec::NamespaceEntry> resolveName(const Debugger &ask, const std::string &name, const std::string &from) {
    std::optional<acpiexec::NamespaceEntry> best;
    for (acpiexec::NamespaceEntry &entry : acpiexec::readFound(ask(acpiexec::find(lastSegment(name)))))
        if (mayResolveTo(entry.path, name, from) && (!best || parentOf(entry.path).size() > parentOf(best->path).size()))
            best = std::move(entry);
    return best;
}

std::optional<FieldPlace> placeOf(const Debugger &ask, const acpiexec::NamespaceEntry &field) {
    for (std::string scope = parentOf(field.path);; scope = parentOf(scope)) {
        if (std::optional<acpiexec::Region> region = acpiexec::readRegion(ask(acpiexec::dump(child(scope, field.region)))))
            return FieldPlace{*region, field.bitOffset, field.bitLength};
        if (scope == "\\")
            return std::nullopt;
    }
}

} // namespace sim
