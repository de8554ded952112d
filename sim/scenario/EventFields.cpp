/*
 * Turns the events of a run into ordered name and value pairs, one function for each kind of
 * event. Numbers are widened to uint64_t and literals wrapped in std::string so that each value
 * takes the intended alternative of EventValue; older rules of std::variant could turn a bare
 * literal into a bool.
 */
#include "sim/scenario/EventFields.h"

namespace sim {

namespace {

std::string direction(bool down) { return down ? "down" : "up"; }

} // namespace

EventFields keyFields(const host::KeyboardEvent &event)
{
    return {{"code", uint64_t{event.code}}, {"direction", direction(event.down)}};
}

EventFields osFields(const host::KeyboardEvent &event)
{
    using Kind = host::KeyboardEvent::Kind;
    switch (event.kind) {
    case Kind::Modifiers:
        return {{"event", std::string("modifiers")}, {"value", host::modifierNames(event.modifiers)}};
    case Kind::Character:
        return {{"event", std::string("char")}, {"set", uint64_t{event.charSet}}, {"code", uint64_t{event.charCode}}};
    case Kind::Special:
        return {{"event", std::string("special")},
                {"value", host::specialKeyName(event.specialType)},
                {"direction", direction(event.down)}};
    // Dispatched keys are described by keyFields, so here they give an empty list.
    case Kind::Dispatched:
        break;
    }
    return {};
}

EventFields panelFields(unsigned value) { return {{"event", std::string("brightness")}, {"value", uint64_t{value}}}; }

EventFields acpiFields(const AcpiCall &call)
{
    // A validation only asks whether the method exists, so `present` is its whole answer.
    if (call.kind == AcpiCall::Kind::Validate)
        return {{"event", std::string("validate")}, {"method", call.name}, {"present", call.present}};
    std::vector<uint64_t> arguments;
    for (const host::AcpiArgument &argument : call.args)
        arguments.push_back(argument.value);
    // The status passes through uint32_t to keep its 32-bit pattern: -1 comes out as 4294967295.
    return {{"event", std::string("eval")},
            {"method", call.name},
            {"arguments", arguments},
            {"status", uint64_t{static_cast<uint32_t>(call.status)}},
            {"result", call.result}};
}

EventFields ecFields(const EcTransaction &transaction)
{
    return {{"operation", std::string(transaction.kind == EcTransaction::Kind::Read ? "read" : "write")},
            {"register", uint64_t{transaction.reg}},
            {"value", uint64_t{transaction.value}}};
}

} // namespace sim
