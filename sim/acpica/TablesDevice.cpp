#include "sim/acpica/TablesDevice.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlPath.h"
#include "sim/text/Pattern.h"

#include <algorithm>
#include <sstream>

namespace sim {

std::vector<std::string> devicesWithMethod(AcpiExecFirmware &tables, const std::string &method) {
    // "\_SB.PCI0.GFX0.DD1F._BCM Method ...", one line an object.
    std::string expression = "^\\s*(\\\\\\S+)\\." + method + "\\s+Method\\b";
    const Pattern object(expression.c_str());
    std::istringstream lines(tables.debuggerCommand("find " + method));
    std::vector<std::string> devices;
    Match match;
    for (std::string line; std::getline(lines, line);)
        if ((match = object.search(line)))
            devices.push_back(unpadded(match[1]));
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
