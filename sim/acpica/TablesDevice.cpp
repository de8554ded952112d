#include "sim/acpica/TablesDevice.h"

#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"

#include <algorithm>

namespace sim {

std::vector<std::string> devicesWithMethod(AcpiExecFirmware &tables, const std::string &method) {
    std::vector<std::string> devices;
    for (const acpiexec::NamespaceEntry &object : acpiexec::readFound(tables.debuggerCommand(acpiexec::find(method))))
        if (object.type == "Method")
            devices.push_back(unpadded(parentOf(object.path)));
    return devices;
}

TablesDevice::TablesDevice(AcpiExecFirmware &tables, std::string path, std::vector<std::string> methods)
    : tables_(tables), path_(std::move(path)), methods_(std::move(methods)) {}

bool TablesDevice::hasObject(const std::string &name) {
    return std::find(methods_.begin(), methods_.end(), name) != methods_.end();
}

int TablesDevice::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) {
    if (!hasObject(name))
        return host::kAcpiNotFound;
    return tables_.evaluateAt(child(path_, name), args, result);
}

} // namespace sim
