#include "sim/scenario/RunEvents.h"

#include "ec/EcRegisters.h"
#include "ec/VpcMethods.h"
#include "sim/text/DriverLog.h"

#include <algorithm>

namespace sim {

namespace {

bool isMailboxCall(const AcpiCall &call, const char *method, uint8_t slot) {
    return call.kind == AcpiCall::Kind::Evaluate && call.name == method && !call.args.empty() &&
           call.args[0].value == slot;
}

bool validates(const RunEvents::Happening &happening, const char *method) {
    return happening.call && happening.call->kind == AcpiCall::Kind::Validate && happening.call->name == method;
}

} // namespace

std::vector<std::string> RunEvents::lines() const {
    std::vector<std::string> lines;
    for (const Happening &happening : happened)
        if (!happening.call)
            lines.push_back(happening.line);
    return lines;
}

std::string RunEvents::failure() const {
    for (const Happening &happening : happened)
        if (!happening.call && isDriverFailure(happening.line))
            return happening.line;
    return "";
}

std::string RunEvents::lineOf(const std::vector<const char *> &formats) const {
    for (const Happening &happening : happened)
        for (const char *format : formats)
            if (!happening.call && matchLogFormat(format, happening.line))
                return happening.line;
    return "";
}

bool RunEvents::evaluated(const char *method) const {
    return std::any_of(happened.begin(), happened.end(), [&](const Happening &happening) {
        return happening.call && happening.call->kind == AcpiCall::Kind::Evaluate && happening.call->name == method;
    });
}

std::vector<EcAccess> RunEvents::ecAccesses() const {
    std::vector<EcAccess> accesses;
    const AcpiCall *dataWritten = nullptr;  // the call before, where it put a value in the data slot
    std::optional<EcAccess> reading;
    for (const Happening &happening : happened) {
        if (!happening.call || happening.call->kind != AcpiCall::Kind::Evaluate)
            continue;
        const AcpiCall &call = *happening.call;
        if (isMailboxCall(call, kVpcWriteMethod, kVpcCommandSlot) && call.args.size() > 1) {
            uint8_t reg = static_cast<uint8_t>(call.args[1].value);
            if (dataWritten && dataWritten->args.size() > 1)
                accesses.push_back({true, reg, dataWritten->args[1].value});
            else
                reading = EcAccess{false, reg, 0};
        } else if (reading && isMailboxCall(call, kVpcReadMethod, kVpcDataSlot) && call.status == 0) {
            reading->value = call.result;
            accesses.push_back(*reading);
            reading.reset();
        }
        dataWritten = isMailboxCall(call, kVpcWriteMethod, kVpcDataSlot) && call.status == 0 ? &call : nullptr;
    }
    return accesses;
}

bool RunEvents::ecWritten(uint8_t reg) const {
    std::vector<EcAccess> accesses = ecAccesses();
    return std::any_of(accesses.begin(), accesses.end(),
                       [&](const EcAccess &access) { return access.write && access.reg == reg; });
}

bool RunEvents::eventWordHeld(uint16_t bit) const {
    uint8_t reg = bit < 0x100 ? kEcEventsLow : kEcEventsHigh;
    uint64_t mask = bit < 0x100 ? bit : bit >> 8;
    std::vector<EcAccess> accesses = ecAccesses();
    return std::any_of(accesses.begin(), accesses.end(), [&](const EcAccess &access) {
        return !access.write && access.reg == reg && (access.value & mask);
    });
}

RunEvents RunEvents::between(const char *method, const std::vector<const char *> &next) const {
    RunEvents part;
    auto from = std::find_if(happened.begin(), happened.end(),
                             [&](const Happening &happening) { return validates(happening, method); });
    auto to = std::find_if(from, happened.end(), [&](const Happening &happening) {
        return std::any_of(next.begin(), next.end(), [&](const char *other) { return validates(happening, other); });
    });
    part.happened.assign(from, to);
    return part;
}

} // namespace sim
