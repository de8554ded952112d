#include "sim/patch/PatchFromQueries.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/NotifyCodes.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

// What the query does that the patch is about, and whether the driver hears it without the
// patch: a display output's step and the AC adapter's 0x80 reach it through their own devices.
struct Effect {
    QueryEffect effect;
    bool heard;
};

std::optional<Effect> effectOf(const EcQueryFinding &finding, const EcQuery &query) {
    std::vector<uint32_t> toDriver = query.codesTo(finding.vpcDevice);
    auto sendsDriver = [&](uint32_t code) { return std::count(toDriver.begin(), toDriver.end(), code) > 0; };
    for (const DeviceNotification &sent : query.notifications) {
        if (std::count(finding.displays.begin(), finding.displays.end(), unpadded(sent.device)) == 0)
            continue;
        if (sent.code == kNotifyOutputBrightnessUp && !sendsDriver(kNotifyBrightnessUp))
            return Effect{QueryEffect::RaisesPanel, true};
        if (sent.code == kNotifyOutputBrightnessDown && !sendsDriver(kNotifyBrightnessDown))
            return Effect{QueryEffect::LowersPanel, true};
    }
    std::vector<uint32_t> toAdapter = finding.acAdapter.empty() ? std::vector<uint32_t>{} : query.codesTo(finding.acAdapter);
    if (!toAdapter.empty() && !sendsDriver(kNotifyPowerSourceAc) && !sendsDriver(kNotifyPowerSourceBattery))
        return Effect{QueryEffect::NotifiesAcAdapter,
                      std::count(toAdapter.begin(), toAdapter.end(), kNotifyPowerSourceChanged) > 0};
    return std::nullopt;
}

} // namespace

PatchDescription describePatch(const EcQueryFinding &finding) {
    PatchDescription description{finding.vpcDevice, finding.acAdapter, {}};
    for (const EcQuery &query : finding.queries)
        if (std::optional<Effect> found = effectOf(finding, query))
            (found->heard ? description.heard : description.queries)
                .push_back({query.path, query.tableSignature, query.tableOemId, found->effect});
    return description;
}

} // namespace sim
