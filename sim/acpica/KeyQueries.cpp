#include "sim/acpica/KeyQueries.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/NotifyCodes.h"
#include "sim/text/Hex.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

bool notifiesVpc(const EcQueryFinding &finding, const EcQuery &query, uint32_t code) {
    for (uint32_t sent : query.codesTo(finding.vpcDevice))
        if (sent == code)
            return true;
    return false;
}

bool isBrightness(uint32_t code) { return code == kNotifyBrightnessUp || code == kNotifyBrightnessDown; }

// The first query that sends a display output the brightness step of that key (0x86 for 18,
// 0x87 for 17), as stock firmware sends the brightness keys; the driver hears it there too.
const EcQuery *displayStepQuery(const EcQueryFinding &finding, uint32_t code) {
    if (!isBrightness(code))
        return nullptr;
    uint32_t step = code == kNotifyBrightnessUp ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown;
    for (const EcQuery &query : finding.queries)
        for (const DeviceNotification &sent : query.notifications)
            if (sent.code == step && std::count(finding.displays.begin(), finding.displays.end(), unpadded(sent.device)))
                return &query;
    return nullptr;
}

} // namespace

KeyRoute routeOfKey(const EcQueryFinding &finding, uint16_t event, uint32_t code) {
    KeyRoute route;
    if (!event) {
        for (const EcQuery &query : finding.queries)
            if (notifiesVpc(finding, query, code)) {
                route.query = &query;
                return route;
            }
        if ((route.query = displayStepQuery(finding, code)))
            return route;
        route.why = "no EC query notifies the VPC device with " + hex(code) +
                    (isBrightness(code) ? " or a display output with its brightness step" : "");
        return route;
    }
    // The charger's query is raised for a change of power source, never for the key.
    for (const EcQuery &query : finding.queries)
        if (query.events & event && !route.byCharger && query.notifiesAdapter)
            route.byCharger = &query;
    for (const EcQuery &query : finding.queries)
        if (query.events & event && !query.notifiesAdapter) {
            route.query = &query;
            return route;
        }
    if (!finding.eventWordInEcMemory) {
        route.why = "no EC query sets event bit " + hex(event) +
                    (route.byCharger ? " but the AC adapter's " + route.byCharger->path +
                                            " (plugging in the charger or pulling it does what the key does)"
                                      : std::string()) +
                    ", and VPCR reads the event word from no EC register";
        return route;
    }
    // Preferably a query that notifies nothing but the VPC device: another one that also
    // sends the display a brightness step is some other key's.
    for (const EcQuery &query : finding.queries)
        if (!query.events && !query.notifiesAdapter && notifiesVpc(finding, query, kNotifyHotkey) &&
            (!route.query || (route.query->notifications.size() > 1 && query.notifications.size() == 1)))
            route.query = &query;
    if (route.query) {
        route.eventInEcMemory = true;
        return route;
    }
    route.why = "no EC query notifies the VPC device with " + hex(kNotifyHotkey);
    return route;
}

std::string describeQuery(const EcQueryFinding &finding, const EcQuery &query) {
    std::string text = query.path;
    if (!query.tableSignature.empty())
        text += " (" + query.tableSignature + " " + query.tableOemId + ")";
    std::string sent;
    for (const DeviceNotification &notification : query.notifications)
        sent += (sent.empty() ? ": " : ", ") + hex(notification.code) + " to " +
                (notification.device == finding.vpcDevice ? std::string("the VPC device") : notification.device);
    text += sent.empty() ? ": no notification" : sent;
    return query.failure.empty() ? text : text + "; it aborts with " + query.failure;
}

} // namespace sim
