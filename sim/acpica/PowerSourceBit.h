#pragma once
// Which EC bit tells a notebook's AC adapter that it runs on AC: read from the adapter's own
// _PSR, so that a change of power source can be made as the EC's own firmware makes it.
#include "sim/acpica/EcQuery.h"

#include <optional>
#include <string>

namespace sim {

class AcpiExecFirmware;

// The one-bit field of EC memory (EmbeddedControl space, or the window that maps it), or of
// other SystemMemory, that `adapter`'s _PSR names; none when it names no such field, or more
// than one.
std::optional<PowerSourceBit> powerSourceBit(AcpiExecFirmware &tables, const std::string &adapter);

} // namespace sim
