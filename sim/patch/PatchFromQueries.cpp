#include "sim/patch/PatchFromQueries.h"

#include "sim/acpica/AmlNames.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

// What a display output device is notified of for brightness up and down (ACPI's video
// extension), and the driver's codes for them.
constexpr uint32_t kDisplayBrightnessUp = 0x86;
constexpr uint32_t kDisplayBrightnessDown = 0x87;
constexpr uint32_t kBrightnessUp = 0x12;
constexpr uint32_t kBrightnessDown = 0x11;
constexpr uint32_t kPowerSourceAc = 0x57;
constexpr uint32_t kPowerSourceBattery = 0x58;

std::optional<QueryEffect> effectOf(const EcQueryFinding &finding, const EcQuery &query) {
    std::vector<uint32_t> toDriver = query.codesTo(finding.vpcDevice);
    auto sendsDriver = [&](uint32_t code) { return std::count(toDriver.begin(), toDriver.end(), code) > 0; };
    for (const DeviceNotification &sent : query.notifications) {
        if (std::count(finding.displays.begin(), finding.displays.end(), unpadded(sent.device)) == 0)
            continue;
        if (sent.code == kDisplayBrightnessUp && !sendsDriver(kBrightnessUp))
            return QueryEffect::RaisesPanel;
        if (sent.code == kDisplayBrightnessDown && !sendsDriver(kBrightnessDown))
            return QueryEffect::LowersPanel;
    }
    if (!finding.acAdapter.empty() && !query.codesTo(finding.acAdapter).empty() && !sendsDriver(kPowerSourceAc) &&
        !sendsDriver(kPowerSourceBattery))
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
