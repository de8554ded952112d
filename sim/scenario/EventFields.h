#pragma once
// What a JSON line says of an event beside its text, so that a tool need not parse the text:
// for a key its code and direction, for the OS the event and its value, for ACPI the method,
// its arguments and what it answered, for the EC the operation, register and value.
#include "sim/firmware/EmbeddedController.h"
#include "sim/firmware/FirmwareTrace.h"

#include <host/Keyboard.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sim {

using EventValue = std::variant<uint64_t, bool, std::string, std::vector<uint64_t>>;
using EventFields = std::vector<std::pair<const char *, EventValue>>;

EventFields keyFields(const host::KeyboardEvent &event);
// Of an event the os channel shows (not a dispatched key).
EventFields osFields(const host::KeyboardEvent &event);
EventFields panelFields(unsigned value);
EventFields acpiFields(const AcpiCall &call);
EventFields ecFields(const EcTransaction &transaction);

} // namespace sim
