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

std::string powerSourceMethod(const PatchDescription &description) {
    return powerSourceScope(description) + "." + kPatchPowerSourceMethod;
}

// The driver steps the panel on every 87 and 88, and an adapter's query also fires where the
// source did not change (a battery's status, a USB-C event): only a change of the answer of
// _PSR, read after the original query has run, is told.
std::string powerSourceChange(const PatchDescription &description) {
    const std::string last = kPatchPowerSourceName;
    const std::string notify = "Notify (" + description.vpcDevice + ", ";
    return "        Name (" + last + ", Ones) // no answer yet\n"
           "        Method (" + kPatchPowerSourceMethod + ", 0, Serialized)\n        {\n"
           "            Local0 = " + description.acAdapter + "._PSR ()\n"
           "            If (Local0 != " + last + ")\n            {\n"
           "                " + last + " = Local0\n"
           "                If (Local0)\n                {\n"
           "                    " + notify + aslByte(kNotifyPowerSourceAc) + ") // on AC: raise the backlight\n"
           "                }\n                Else\n                {\n"
           "                    " + notify + aslByte(kNotifyPowerSourceBattery) + ") // on battery: dim it\n"
           "                }\n            }\n        }\n";
}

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
        body += "            " + powerSourceMethod(description) + " ()\n";
        break;
    }
    return body + "        }\n";
}

} // namespace

std::string powerSourceScope(const PatchDescription &description) {
    for (const PatchedQuery &query : description.queries)
        if (query.effect == QueryEffect::NotifiesAcAdapter)
            return scopeOf(query.path);
    return "";
}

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
    if (readsAdapter) {
        methods.insert(description.acAdapter + "._PSR");
        std::string &scope = scopes[powerSourceScope(description)];
        scope = powerSourceChange(description) + "\n" + scope;
    }

    std::string asl = "// Makes the notebook's brightness and power-source queries notify the Marvane driver\n"
                      "// with the codes it acts on, after the original queries (renamed XQxx) have run.\n"
                      "DefinitionBlock (\"\", \"SSDT\", 2, \"MARVAN\", \"" +
                      kPatchSsdtOemTableId + "\", 0x00001000)\n{\n";
    for (const std::string &device : devices)
        asl += "    External (" + device + ", DeviceObj)\n";
    for (const std::string &method : methods)
        asl += "    External (" + method + ", MethodObj)\n";
    for (const auto &[scope, body] : scopes)
        asl += "\n    Scope (" + scope + ")\n    {\n" + body + "    }\n";
    return asl + "}\n";
}

} // namespace sim
