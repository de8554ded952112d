#include "sim/acpica/EcQueryProbe.h"

#include "ec/EcRegisters.h"
#include "ec/VpcMethods.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/acpica/PowerSourceBit.h"
#include "sim/acpica/TablesDevice.h"
#include "sim/firmware/EmbeddedController.h"

#include <host/AcpiFirmware.h>

#include <algorithm>

namespace sim {

namespace {

// One EC register through the device's VPCW and VPCR, as the driver's readEC() takes it.
uint8_t readThroughVpc(AcpiExecFirmware &tables, uint8_t reg) {
    uint64_t answer = 0;
    tables.evaluate(kVpcWriteMethod, {{kVpcCommandSlot, 64}, {reg, 64}}, answer);
    for (unsigned poll = 0; poll < kVpcCommandPolls; ++poll) {
        if (tables.evaluate(kVpcReadMethod, {{kVpcCommandSlot, 64}}, answer) != host::kAcpiSuccess || answer == 0)
            break;
    }
    if (tables.evaluate(kVpcReadMethod, {{kVpcDataSlot, 64}}, answer) != host::kAcpiSuccess)
        return 0;
    return static_cast<uint8_t>(answer);
}

// The display outputs that `query`'s AML notifies with `code`, as "Notify (^^^GFX0.DD1F, 0x87)".
std::vector<DeviceNotification> stepsInAml(AcpiExecFirmware &tables, const EcQueryFinding &finding,
                                           const std::string &query, uint32_t code) {
    std::string body = acpiexec::readDisassembly(tables.debuggerCommand(acpiexec::disassemble(query))).value_or("");
    std::vector<DeviceNotification> steps;
    for (const acpiexec::NotifyStatement &notify : acpiexec::readNotifyStatements(body)) {
        if (notify.code != code)
            continue;
        for (const std::string &display : finding.displays)
            if (mayResolveTo(display, notify.prefix + notify.name, query))
                steps.push_back({display, code});
    }
    return steps;
}

uint16_t readEvents(AcpiExecFirmware &tables) {
    uint8_t low = readThroughVpc(tables, kEcEventsLow);
    return static_cast<uint16_t>(readThroughVpc(tables, kEcEventsHigh) << 8 | low);
}

} // namespace

EcQueryFinding probeEcQueries(const AcpiExecFirmware &tables) {
    std::unique_ptr<AcpiExecFirmware> probe = tables.twin();
    EmbeddedController ec;
    probe->bind(ec);
    EcQueryFinding finding;
    finding.vpcDevice = probe->devicePath();
    if (!probe->acAdapters().empty()) {
        finding.acAdapter = probe->acAdapters().front();
        finding.powerSourceBit = powerSourceBit(*probe, finding.acAdapter);
        // As a query's, its first run may meet what only a first run meets (the G50's ALIB
        // waits once for a loop's time-out): it fails only where it fails again.
        std::string psr = child(finding.acAdapter, kPowerSourceMethod);
        if (!probe->runQuery(psr).failure.empty())
            finding.powerSourceFailure = probe->runQuery(psr).failure;
    }

    finding.displays = devicesWithMethod(*probe, kDisplayOutputBrightnessMethod);

    // What the EC's own firmware would have put into the event registers: if it comes back,
    // VPCR reads them from EC memory.
    constexpr uint16_t kMarker = 0xa55a;
    ec.setReg(kEcEventsLow, kMarker & 0xff);
    ec.setReg(kEcEventsHigh, kMarker >> 8);
    finding.eventWordInEcMemory = readEvents(*probe) == kMarker;

    finding.queries = probe->queryMethods();
    for (EcQuery &query : finding.queries) {
        QueryRun run = probe->runQuery(query.path);
        // Some queries swallow a press in the state that the one before left (the Y540's _Q12
        // only clears the flag that its _Q11 sets at the lowest brightness), or fail on what
        // only a first run meets: raised once more, as a second press of the key, they show
        // what they do.
        if (run.notifications.empty() || !run.failure.empty())
            run = probe->runQuery(query.path);
        query.notifications = run.notifications;
        query.failure = run.failure;
        if (!query.codesTo(finding.vpcDevice).empty())
            query.events = readEvents(*probe);
    }
    for (uint32_t step : {kNotifyOutputBrightnessUp, kNotifyOutputBrightnessDown}) {
        auto sent = [&](const EcQuery &query) {
            for (const DeviceNotification &notification : query.notifications)
                if (notification.code == step &&
                    std::count(finding.displays.begin(), finding.displays.end(), unpadded(notification.device)))
                    return true;
            return false;
        };
        if (std::none_of(finding.queries.begin(), finding.queries.end(), sent))
            for (EcQuery &query : finding.queries) {
                std::vector<DeviceNotification> steps = stepsInAml(*probe, finding, query.path, step);
                query.unsentSteps.insert(query.unsentSteps.end(), steps.begin(), steps.end());
            }
    }
    if (!probe->failure().empty())
        throw FirmwareError(probe->failure());
    return finding;
}

} // namespace sim
