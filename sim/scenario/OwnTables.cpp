#include "sim/scenario/OwnTables.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/acpica/PowerSourceBit.h"
#include "sim/acpica/TablesDevice.h"
#include "sim/text/Hex.h"

#include <algorithm>

namespace sim {

namespace {

// What the EC's own firmware does when the adapter is plugged in or pulled: the bit that _PSR
// reads follows. Answers where the bit is, as "EC register 64".
std::string movePowerSourceBit(Notebook &notebook, AcpiExecFirmware &tables, const PowerSourceBit &bit, bool onAc) {
    if (!bit.inEcRegister) {
        tables.changeMemoryBits(bit.address, bit.mask, onAc);
        return "the EC's memory byte at " + hex(bit.address);
    }
    uint8_t reg = static_cast<uint8_t>(bit.address);
    uint8_t value = notebook.ec.reg(reg);
    notebook.ec.change(reg, static_cast<uint8_t>(onAc ? value | bit.mask : value & ~bit.mask));
    return "EC register " + std::to_string(reg);
}

// The same, then the adapter's query is raised. Says so, as "NAME sets ... and".
std::string setPowerSource(Notebook &notebook, AcpiExecFirmware &tables, const EcQueryFinding &queries, bool onAc) {
    if (!queries.powerSourceBit)
        return " (" + queries.acAdapter + "._PSR reads no bit of EC memory, so it answers what the AML holds)";
    const PowerSourceBit &bit = *queries.powerSourceBit;
    std::string where = movePowerSourceBit(notebook, tables, bit, onAc);
    return std::string(onAc ? " sets " : " clears ") + where + " bit " + hexByte(bit.mask) + " (" + bit.field +
           ", which " + queries.acAdapter + "._PSR reads) and";
}

// The devices that the driver listens to beside the VPC device, each with its firmware on the
// tables: every display output, and every AC adapter, which starts on AC power.
void publishListenedDevices(Notebook &notebook, AcpiExecFirmware &tables) {
    for (const std::string &display : devicesWithMethod(tables, kDisplayOutputBrightnessMethod))
        notebook.addAcpiDevice(acpiDeviceAt(display),
                               std::make_unique<TablesDevice>(tables, display, std::vector<std::string>{kDisplayOutputBrightnessMethod}));
    std::vector<std::string> answering = devicesWithMethod(tables, kPowerSourceMethod);
    for (const std::string &found : tables.acAdapters()) {
        std::string adapter = unpadded(found);
        std::vector<std::string> methods;
        if (std::count(answering.begin(), answering.end(), adapter))
            methods.push_back(kPowerSourceMethod);
        notebook.addAcpiDevice(acpiDeviceAt(adapter, kAcAdapterHardwareId),
                               std::make_unique<TablesDevice>(tables, adapter, methods));
        if (std::optional<PowerSourceBit> bit = powerSourceBit(tables, found))
            movePowerSourceBit(notebook, tables, *bit, true);
    }
}

// `query` as the EC raises it now: what it sends depends on the state it meets.
EcQuery runNow(AcpiExecFirmware &tables, const EcQuery &query) {
    EcQuery now = query;
    QueryRun run = tables.runQuery(now.path);
    now.notifications = run.notifications;
    now.failure = run.failure;
    return now;
}

// Whether a run of one of the adapter's queries told it of the change, and did not abort.
bool toldAdapter(const EcQueryFinding &queries, const EcQuery &ran) {
    return ran.failure.empty() && !ran.codesTo(queries.acAdapter).empty();
}

// For a change of power source the EC raises one of the adapter's queries, and which one the
// tables do not say: they run in order until one tells the adapter, which is the last to run.
std::vector<EcQuery> runAdapterQueries(AcpiExecFirmware &tables, const EcQueryFinding &queries) {
    std::vector<EcQuery> ran;
    for (const EcQuery &candidate : queries.queries)
        if (candidate.notifiesAdapter) {
            ran.push_back(runNow(tables, candidate));
            if (toldAdapter(queries, ran.back()))
                break;
        }
    return ran;
}

} // namespace

std::unique_ptr<Notebook> notebookOnTables(AcpiExecFirmware &tables, host::Mode mode) {
    auto notebook = std::make_unique<Notebook>(tables, mode);
    tables.bind(notebook->ec);
    notebook->deviceOptions.name = lastSegment(tables.devicePath());
    publishListenedDevices(*notebook, tables);
    return notebook;
}

bool isPowerSource(uint32_t code) { return code == kNotifyPowerSourceAc || code == kNotifyPowerSourceBattery; }

KeyRoute ownKeyRoute(const EcQueryFinding &queries, uint16_t event, uint32_t code) {
    if (!isPowerSource(code))
        return routeOfKey(queries, event, code);
    KeyRoute route;
    if (queries.acAdapter.empty()) {
        route.why = "the notebook has no AC adapter device (_HID \"ACPI0003\")";
        return route;
    }
    for (const EcQuery &query : queries.queries)
        if (query.notifiesAdapter) {
            route.query = &query;
            return route;
        }
    route.why = "no EC query notifies the AC adapter " + queries.acAdapter;
    return route;
}

std::string pressOwnKey(Notebook &notebook, AcpiExecFirmware &tables, const EcQueryFinding &queries,
                        const std::string &name, uint16_t event, uint32_t code) {
    KeyRoute route = ownKeyRoute(queries, event, code);
    if (!route.query)
        return name + ": " + route.why + ": the " + (isPowerSource(code) ? "change" : "key") +
               " does not reach the driver";
    std::string power = isPowerSource(code) ? setPowerSource(notebook, tables, queries, code == kNotifyPowerSourceAc) : "";
    if (route.eventInEcMemory)
        notebook.ec.raiseEvents(event);
    // What each sent this time, which for the adapter's queries depends on the power source.
    std::vector<EcQuery> ran = isPowerSource(code) ? runAdapterQueries(tables, queries) : std::vector{runNow(tables, *route.query)};
    const EcQuery &chosen = toldAdapter(queries, ran.back()) ? ran.back() : ran.front();
    for (const DeviceNotification &sent : chosen.notifications)
        if (sent.device == queries.vpcDevice)
            notebook.notify(sent.code);
        else
            notebook.notifyDevice(unpadded(sent.device), sent.code);
    std::string others;
    for (const EcQuery &query : ran)
        if (&query != &chosen)
            others += (others.empty() ? "" : ", ") + query.path +
                      (query.failure.empty() ? " does not notify the adapter" : " aborts with " + query.failure);
    if (!others.empty())
        others = (&chosen == &ran.back() ? " (before it, " : " (and of the adapter's other queries, ") + others + ")";
    return name + power + " runs " + describeQuery(queries, chosen) + others;
}

} // namespace sim
