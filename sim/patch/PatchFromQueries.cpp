#include "sim/patch/PatchFromQueries.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/NotifyCodes.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

std::optional<QueryEffect> effectOf(const EcQueryFinding &finding, const EcQuery &query) {
    std::vector<uint32_t> toDriver = query.codesTo(finding.vpcDevice);
    auto sendsDriver = [&](uint32_t code) { return std::count(toDriver.begin(), toDriver.end(), code) > 0; };
    for (const DeviceNotification &sent : query.notifications) {
        if (std::count(finding.displays.begin(), finding.displays.end(), unpadded(sent.device)) == 0)
            continue;
        if (sent.code == kNotifyDisplayBrightnessUp && !sendsDriver(kNotifyBrightnessUp))
            return QueryEffect::RaisesPanel;
        if (sent.code == kNotifyDisplayBrightnessDown && !sendsDriver(kNotifyBrightnessDown))
            return QueryEffect::LowersPanel;
    }
    if (!finding.acAdapter.empty() && !query.codesTo(finding.acAdapter).empty() && !sendsDriver(kNotifyPowerSourceAc) &&
        !sendsDriver(kNotifyPowerSourceBattery))
        return QueryEffect::NotifiesAcAdapter;
    return std::nullopt;
}

} // namespace

PatchDescription describePatch(const EcQueryFinding &finding) {
    PatchDescription description{finding.vpcDevice, finding.acAdapter, {}};
    for (const EcQuery &query : finding.queries)
        if (std::optional<QueryEffect> effect = effectOf(finding, query))
            description.queries.push_back({query.path, query.tableSignature, query.tableOemId, *effect});
    return description;
}

} // namespace sim
