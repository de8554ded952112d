#pragma once
// The tables' objects as acpiexec's debugger tells them: which object a name written in a
// method is, and where a field lies.
#include "sim/acpica/AcpiExecText.h"

#include <functional>
#include <optional>
#include <string>

namespace sim {

// Answers one debugger command: a session's, or answers shared by the interpreters of the
// same tables.
using Debugger = std::function<std::string(const std::string &line)>;

// The object that `name`, written in the method (or scope) at `from`, resolves to, of those
// that "find" lists for its last segment (see mayResolveTo; of several, the one in the
// innermost scope); none when no object does.
std::optional<acpiexec::NamespaceEntry> resolveName(const Debugger &ask, const std::string &name, const std::string &from);

// Where a RegionField lies: its region, which is declared in the field's scope or above it,
// and its bits there.
struct FieldPlace {
    acpiexec::Region region;
    unsigned bitOffset = 0;
    unsigned bitLength = 0;
};
std::optional<FieldPlace> placeOf(const Debugger &ask, const acpiexec::NamespaceEntry &field);

} // namespace sim
