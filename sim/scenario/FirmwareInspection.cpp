#include "sim/acpica/FirmwareInspection.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/machine/Notebook.h"

#include <host/Contexts.h>
#include <host/Log.h>

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Every method the driver evaluates on the VPC device.
const char *const kDriverMethods[] = {"_CFG", "CFG", "GNBM", "VPCR", "VPCW", "SWFD",
                                      "SBTD", "SBCM", "SBMC", "GBMD", "SALS", "SFCM"};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : " ") + item;
    return text.empty() ? "none" : text;
}

class Routes {
public:
    explicit Routes(AcpiExecFirmware &tables) : tables_(tables) {}

    bool has(const char *method) { return tables_.hasObject(method); }

    std::string radio(const char *method, int reg) {
        return has(method) ? std::string("method ") + method
                           : "EC register " + std::to_string(reg) + " (no " + method + ")";
    }
    std::string battery() {
        if (has("SBCM"))
            return "method SBCM";
        if (!has("SBMC"))
            return "none (no SBCM or SBMC)";
        return has("GBMD") ? "method SBMC; the battery key reads the state from GBMD first"
                           : "method SBMC; the battery key toggles the driver's own state (no GBMD)";
    }
    std::string hotkeyMode() { return has("SALS") ? "method SALS" : "none (no SALS)"; }
    std::string fanAutoControl() {
        return has("SFCM") ? "method SFCM, in the fan-mode cycle"
                           : "none (no SFCM): the fan-mode cycle only switches the fan, EC register 34";
    }

private:
    AcpiExecFirmware &tables_;
};

bool reportsTrouble(const std::string &line) {
    for (const char *word : {"Timeout", "Failed", "Error"})
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

struct Boot {
    bool started = false;
    std::vector<std::string> trouble;
    std::string modelLine;  // what the driver logged of GNBM's answer
};

// The driver's start on the tables, with the Preferences' defaults, over an EC that holds
// only what the tables' initialisation wrote.
Boot bootDriver(AcpiExecFirmware &tables) {
    Boot boot;
    Notebook notebook(tables);
    notebook.load();
    host::runUntilIdle();
    boot.started = notebook.driver() != nullptr;
    notebook.unload();
    const std::string model = "Notebook model is";
    for (const std::string &line : host::logLines()) {
        if (line.find(model) != std::string::npos)
            boot.modelLine = line.substr(line.find(model) + model.size() + 1);
        if (reportsTrouble(line))
            boot.trouble.push_back(line);
    }
    host::clearLog();
    if (!tables.failure().empty())
        throw FirmwareError(tables.failure());
    return boot;
}

} // namespace

uint32_t hotkeyNotification(const std::map<std::string, std::vector<uint32_t>> &queryNotifications, uint32_t plain) {
    for (const auto &entry : queryNotifications)
        if (!entry.second.empty())
            return entry.second.front();
    return plain;
}

std::vector<std::string> inspectFirmware(const std::filesystem::path &dump) {
    AcpiExecFirmware tables(dump);
    Routes routes(tables);

    std::vector<std::string> present, absent;
    for (const char *method : kDriverMethods)
        (routes.has(method) ? present : absent).push_back(method);

    std::vector<std::string> report{
        "VPC device: " + tables.devicePath(),
        "methods present: " + joined(present),
        "methods absent: " + joined(absent),
        "WiFi: " + routes.radio("SWFD", 21),
        "Bluetooth: " + routes.radio("SBTD", 23),
        "battery conservation: " + routes.battery(),
        "hotkey mode: " + routes.hotkeyMode(),
        "fan auto control: " + routes.fanAutoControl(),
    };

    auto queries = tables.queryNotifications();
    std::vector<std::string> senders;
    uint32_t value = hotkeyNotification(queries, 0);
    for (const auto &[query, values] : queries)
        if (std::find(values.begin(), values.end(), value) != values.end())
            senders.push_back(query);
    report.push_back(senders.empty() ? "hotkey notification: none found in the EC's query methods"
                                     : "hotkey notification: " + hex(value) + " from " + joined(senders));

    Boot boot = bootDriver(tables);
    if (!routes.has("GNBM"))
        report.push_back("notebook series: 0, the default (no GNBM)");
    else
        report.push_back("notebook series: from GNBM" + (boot.modelLine.empty() ? "" : ": " + boot.modelLine));
    if (!boot.started)
        report.push_back("boot: the driver did not start");
    if (boot.trouble.empty())
        report.push_back("boot: no time-out or failure line");
    for (const std::string &line : boot.trouble)
        report.push_back("boot: " + line);
    std::map<std::string, bool> noValue = tables.methodsWithoutValue();
    for (const char *method : kDriverMethods)
        if (auto found = noValue.find(method); found != noValue.end())
            report.push_back(std::string(method) + " returns no value: the kernel's integer evaluation fails" +
                             (found->second ? ", though the EC gets the command" : "; its AML changes no EC register"));
    return report;
}

} // namespace sim
