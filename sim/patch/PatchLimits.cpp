#include "sim/patch/PatchLimits.h"

#include "sim/acpica/NotifyCodes.h"
#include "sim/patch/PatchFromQueries.h"
#include "sim/text/Hex.h"

#include <algorithm>

namespace sim {

namespace {

// What an exception means, where the owner may not know it.
std::string meaning(const std::string &exception) {
    if (exception == "AE_NOT_FOUND")
        return " (it names an object that no table of the dump defines)";
    if (exception == "AE_AML_NO_RETURN_VALUE")
        return " (a method it uses returns no value)";
    return "";
}

std::string aborts(const std::string &path, const std::string &exception) {
    return path + " aborts with " + exception + " under the interpreter" + meaning(exception);
}

bool sendsDriver(const EcQueryFinding &finding, uint32_t code) {
    return std::any_of(finding.queries.begin(), finding.queries.end(), [&](const EcQuery &query) {
        std::vector<uint32_t> codes = query.codesTo(finding.vpcDevice);
        return std::count(codes.begin(), codes.end(), code) > 0;
    });
}

} // namespace

std::vector<PatchLimit> patchLimits(const EcQueryFinding &finding) {
    std::vector<PatchLimit> limits;
    PatchDescription description = describePatch(finding);
    for (QueryEffect step : {QueryEffect::RaisesPanel, QueryEffect::LowersPanel}) {
        bool up = step == QueryEffect::RaisesPanel;
        bool patched = std::any_of(description.queries.begin(), description.queries.end(),
                                   [&](const PatchedQuery &query) { return query.effect == step; });
        if (patched || sendsDriver(finding, up ? kNotifyBrightnessUp : kNotifyBrightnessDown))
            continue;
        for (const EcQuery &query : finding.queries)
            for (const DeviceNotification &held : query.unsentSteps)
                if (held.code == (up ? kNotifyOutputBrightnessUp : kNotifyOutputBrightnessDown))
                    limits.push_back({step, query.path + " notifies " + held.device + " with " + hex(held.code) +
                                                " in its AML, but raised twice here it did not: it decides on a state "
                                                "that the interpreter does not give it (graphics memory, for one, "
                                                "which the harness does not model), so there is no query to patch"});
    }
    bool readsAdapter = false;
    for (const PatchedQuery &query : description.queries) {
        auto probed = std::find_if(finding.queries.begin(), finding.queries.end(),
                                   [&](const EcQuery &run) { return run.path == query.path; });
        if (probed != finding.queries.end() && !probed->failure.empty())
            limits.push_back({query.effect, aborts(query.path, probed->failure) +
                                                ", before the patch's notification after it"});
        readsAdapter = readsAdapter || query.effect == QueryEffect::NotifiesAcAdapter;
    }
    if (readsAdapter && !finding.powerSourceFailure.empty())
        limits.push_back({QueryEffect::NotifiesAcAdapter,
                          aborts(finding.acAdapter + "._PSR", finding.powerSourceFailure) +
                              ", and the patch reads it to tell AC from battery"});
    return limits;
}

std::string limitsOf(const std::vector<PatchLimit> &limits, QueryEffect effect) {
    std::string text;
    for (const PatchLimit &limit : limits)
        if (limit.effect == effect)
            text += (text.empty() ? "" : "; ") + limit.why;
    return text;
}

const char *effectKey(QueryEffect effect) {
    switch (effect) {
    case QueryEffect::RaisesPanel:
        return "brightness up";
    case QueryEffect::LowersPanel:
        return "brightness down";
    case QueryEffect::NotifiesAcAdapter:
        return "a change of power source";
    }
    return "";
}

std::string describeLimit(const PatchLimit &limit) {
    return std::string(effectKey(limit.effect)) + " cannot be shown to reach the driver with the patch: " + limit.why;
}

} // namespace sim
