#include "sim/patch/PatchFromQueries.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/NotifyCodes.h"

#include <algorithm>
#include <set>

namespace sim {

namespace {

bool holds(const std::vector<uint32_t> &codes, uint32_t code) { return std::count(codes.begin(), codes.end(), code) > 0; }

// The display steps (0x86, 0x87) that the query sent a display output.
std::set<uint32_t> sentSteps(const EcQueryFinding &finding, const EcQuery &query) {
    std::set<uint32_t> steps;
    for (const DeviceNotification &sent : query.notifications)
        if (std::count(finding.displays.begin(), finding.displays.end(), unpadded(sent.device)) > 0 &&
            (sent.code == kNotifyOutputBrightnessUp || sent.code == kNotifyOutputBrightnessDown))
            steps.insert(sent.code);
    return steps;
}

QueryEffect stepEffect(uint32_t step) {
    return step == kNotifyOutputBrightnessUp ? QueryEffect::RaisesPanel : QueryEffect::LowersPanel;
}

void describeQuery(const EcQueryFinding &finding, const EcQuery &query, PatchDescription &description) {
    std::vector<uint32_t> toDriver = query.codesTo(finding.vpcDevice);
    auto listed = [&](std::vector<PatchedQuery> &list, QueryEffect effect) {
        list.push_back({query.path, query.tableSignature, query.tableOemId, effect});
    };
    // A step sent here is heard whichever branch sent it; one that only the AML holds is
    // patched where it goes one way, and left out where it goes either.
    std::set<uint32_t> steps = sentSteps(finding, query);
    bool fromAml = steps.empty();
    if (fromAml)
        for (const DeviceNotification &held : query.amlSteps)
            steps.insert(held.code);
    if (!steps.empty()) {
        QueryEffect effect = stepEffect(*steps.begin());
        if (holds(toDriver, kNotifyBrightnessUp) || holds(toDriver, kNotifyBrightnessDown))
            listed(description.patchedAlready, effect);
        else if (!fromAml)
            listed(description.heard, effect);
        else if (steps.size() > 1 || !query.stepDecidesOn.empty())
            description.twoWay.push_back({query.path, query.tableSignature, query.tableOemId, query.stepDecidesOn});
        else {
            listed(description.queries, effect);
            description.stepsFromAml.push_back(query.path);
        }
        return;
    }
    if (!query.notifiesAdapter && (finding.acAdapter.empty() || query.codesTo(finding.acAdapter).empty()))
        return;
    if (holds(toDriver, kNotifyPowerSourceAc) || holds(toDriver, kNotifyPowerSourceBattery))
        listed(description.patchedAlready, QueryEffect::NotifiesAcAdapter);
    else if (!finding.acAdapter.empty() && holds(query.codesTo(finding.acAdapter), kNotifyPowerSourceChanged))
        listed(description.heard, QueryEffect::NotifiesAcAdapter);
    else
        // Whether it aborted or told the adapter otherwise, the patch reads the adapter after it.
        listed(description.queries, QueryEffect::NotifiesAcAdapter);
}

} // namespace

PatchDescription describePatch(const EcQueryFinding &finding) {
    PatchDescription description{finding.vpcDevice, finding.acAdapter, {}};
    for (const EcQuery &query : finding.queries)
        describeQuery(finding, query, description);
    return description;
}

} // namespace sim
