#include "sim/patch/PatchSsdt.h"

#include "sim/acpica/NotifyCodes.h"

#include <cstdio>
#include <map>
#include <set>

namespace sim {

namespace {

// A code as ASL writes it: "0x1F".
std::string aslByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string scopeOf(const std::string &path) { return path.substr(0, path.rfind('.')); }
std::string segmentOf(const std::string &path) { return path.substr(path.rfind('.') + 1); }

std::string queryMethod(const PatchedQuery &query, const PatchDescription &description) {
    std::string original = scopeOf(query.path) + "." + renamedQuery(query.path);
    std::string notify = "Notify (" + description.vpcDevice + ", ";
    std::string body = "        Method (" + segmentOf(query.path) + ", 0, NotSerialized)\n        {\n";
    body += "            " + original + " ()\n";
    switch (query.effect) {
    case QueryEffect::RaisesPanel:
        body += "            " + notify + aslByte(kNotifyBrightnessUp) + ") // brightness up\n";
        break;
    case QueryEffect::LowersPanel:
        body += "            " + notify + aslByte(kNotifyBrightnessDown) + ") // brightness down\n";
        break;
    case QueryEffect::NotifiesAcAdapter:
        // What the original reported is read back from the adapter, so the driver hears the
        // power source the notebook now runs on.
        body += "            If (" + description.acAdapter + "._PSR ())\n            {\n";
        body += "                " + notify + aslByte(kNotifyPowerSourceAc) + ") // on AC: raise the backlight\n";
        body += "            }\n            Else\n            {\n";
        body += "                " + notify + aslByte(kNotifyPowerSourceBattery) + ") // on battery: dim it\n";
        body += "            }\n";
        break;
    }
    return body + "        }\n";
}

} // namespace

std::string patchSsdtAsl(const PatchDescription &description) {
    std::set<std::string> devices, methods;
    std::map<std::string, std::string> scopes;
    bool readsAdapter = false;
    for (const PatchedQuery &query : description.queries) {
        devices.insert(scopeOf(query.path));
        methods.insert(scopeOf(query.path) + "." + renamedQuery(query.path));
        readsAdapter = readsAdapter || query.effect == QueryEffect::NotifiesAcAdapter;
        std::string &scope = scopes[scopeOf(query.path)];
        scope += (scope.empty() ? "" : "\n") + queryMethod(query, description);
    }
    devices.insert(description.vpcDevice);
    if (readsAdapter)
        methods.insert(description.acAdapter + "._PSR");

    std::string asl = "// Makes the notebook's brightness and power-source queries notify the Marvane driver\n"
                      "// with the codes it acts on, after the original queries (renamed XQxx) have run.\n"
                      "DefinitionBlock (\"\", \"SSDT\", 2, \"MARVAN\", \"FNKEYS\", 0x00001000)\n{\n";
    for (const std::string &device : devices)
        asl += "    External (" + device + ", DeviceObj)\n";
    for (const std::string &method : methods)
        asl += "    External (" + method + ", MethodObj)\n";
    for (const auto &[scope, body] : scopes)
        asl += "\n    Scope (" + scope + ")\n    {\n" + body + "    }\n";
    return asl + "}\n";
}

} // namespace sim
