#include "sim/scenario/OwnTables.h"

#include "sim/acpica/KeyQueries.h"

namespace sim {

std::unique_ptr<Notebook> notebookOnTables(AcpiExecFirmware &tables, host::Mode mode) {
    auto notebook = std::make_unique<Notebook>(tables, mode);
    tables.bind(notebook->ec);
    const std::string &path = tables.devicePath();
    notebook->deviceOptions.name = path.substr(path.rfind('.') + 1);
    return notebook;
}

std::string pressOwnKey(Notebook &notebook, AcpiExecFirmware &tables, const EcQueryFinding &queries,
                        const std::string &name, uint16_t event, uint32_t code) {
    KeyRoute route = routeOfKey(queries, event, code);
    if (!route.query)
        return name + ": " + route.why + ": the key does not reach the driver";
    if (route.eventInEcMemory)
        notebook.ec.raiseEvents(event);
    for (const DeviceNotification &sent : tables.runQuery(route.query->path))
        if (sent.device == queries.vpcDevice)
            notebook.notify(sent.code);
    return name + " runs " + describeQuery(queries, *route.query);
}

} // namespace sim
