#include "sim/acpica/EcQueryProbe.h"

#include "ec/EcRegisters.h"
#include "ec/VpcMethods.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/AmlBranches.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlObjects.h"
#include "sim/acpica/AmlPath.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/acpica/PowerSourceBit.h"
#include "sim/acpica/TablesDevice.h"
#include "sim/firmware/EmbeddedController.h"

#include <host/AcpiFirmware.h>

#include <algorithm>
#include <functional>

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

bool isStep(uint32_t code) { return code == kNotifyOutputBrightnessUp || code == kNotifyOutputBrightnessDown; }

// The brightness steps to display outputs that `code`, a part of the body of the method at
// `method`, holds, as "Notify (^^^GFX0.DD1F, 0x87)".
std::vector<DeviceNotification> stepsIn(const EcQueryFinding &finding, const std::string &code, const std::string &method) {
    std::vector<DeviceNotification> steps;
    for (const acpiexec::NotifyStatement &notify : acpiexec::readNotifyStatements(code))
        if (isStep(notify.code))
            for (const std::string &display : finding.displays)
                if (mayResolveTo(display, notify.prefix + notify.name, method))
                    steps.push_back({display, notify.code});
    return steps;
}

bool holdsStep(const std::vector<DeviceNotification> &steps, uint32_t step) {
    return std::any_of(steps.begin(), steps.end(), [&](const DeviceNotification &held) { return held.code == step; });
}

// What chooses between doing `first` and doing `second` in the query's code: the names that the
// conditions read (by their full paths where the tables define them), or a condition as written
// where it reads none (only locals and arguments).
std::string namesChoosing(const Debugger &ask, const std::string &code, const std::string &query, const Holds &first,
                          const Holds &second) {
    std::vector<std::string> read;
    auto add = [&](const std::string &name) {
        if (std::find(read.begin(), read.end(), name) == read.end())
            read.push_back(name);
    };
    std::function<void(const std::string &)> readBy = [&](const std::string &expression) {
        std::vector<std::string> names = namesIn(expression);
        if (names.empty())
            add(expression);
        for (const std::string &name : names) {
            // A Switch is disassembled as Ifs on a temporary (_T_0) that its operand is stored into.
            if (name.rfind("_T_", 0) == 0) {
                for (const StoreStatement &store : storesIn(code))
                    if (store.destination == name && store.source.find(name) == std::string::npos)
                        readBy(store.source);
                continue;
            }
            std::optional<acpiexec::NamespaceEntry> object = resolveName(ask, name, query);
            add(object ? unpadded(object->path) : name);
        }
    };
    for (const std::string &condition : conditionsChoosing(code, first, second))
        readBy(condition);
    std::string chooser;
    for (const std::string &name : read)
        chooser += (chooser.empty() ? "" : ", ") + name;
    return chooser;
}

// What the query's AML holds, whether its runs here reached it or not: its display steps,
// what chooses between them, and a Notify of the AC adapter.
void readHeldInAml(AcpiExecFirmware &tables, const EcQueryFinding &finding, EcQuery &query) {
    Debugger ask = [&](const std::string &line) { return tables.debuggerCommand(line); };
    std::string code = codeOf(acpiexec::readDisassembly(ask(acpiexec::disassemble(query.path))).value_or(""));
    query.amlSteps = stepsIn(finding, code, query.path);
    auto sends = [&](uint32_t step) {
        return [&, step](const std::string &part) { return holdsStep(stepsIn(finding, part, query.path), step); };
    };
    bool up = holdsStep(query.amlSteps, kNotifyOutputBrightnessUp), down = holdsStep(query.amlSteps, kNotifyOutputBrightnessDown);
    if (up && down)
        query.stepDecidesOn = namesChoosing(ask, code, query.path, sends(kNotifyOutputBrightnessUp), sends(kNotifyOutputBrightnessDown));
    else if (up || down) {
        Holds step = sends(up ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown);
        query.stepGuardedBy = namesChoosing(ask, code, query.path, step, [&](const std::string &part) { return !step(part); });
    }
    if (finding.acAdapter.empty())
        return;
    std::vector<acpiexec::NotifyStatement> notifies = acpiexec::readNotifyStatements(code);
    query.notifiesAdapter = !query.codesTo(finding.acAdapter).empty() ||
                            std::any_of(notifies.begin(), notifies.end(), [&](const acpiexec::NotifyStatement &notify) {
                                return mayResolveTo(finding.acAdapter, notify.prefix + notify.name, query.path);
                            });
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
    for (EcQuery &query : finding.queries) {
        readHeldInAml(*probe, finding, query);
        if (query.notifiesAdapter)
            finding.adapterQueries.push_back(query.path);
    }
    if (!probe->failure().empty())
        throw FirmwareError(probe->failure());
    return finding;
}

} // namespace sim
