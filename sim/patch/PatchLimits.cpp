#include "sim/patch/PatchLimits.h"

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

const EcQuery *probed(const EcQueryFinding &finding, const std::string &path) {
    auto found = std::find_if(finding.queries.begin(), finding.queries.end(),
                              [&](const EcQuery &run) { return run.path == path; });
    return found == finding.queries.end() ? nullptr : &*found;
}

std::string heldSteps(const EcQuery &query) {
    std::string text;
    for (const DeviceNotification &held : query.amlSteps)
        text += (text.empty() ? "" : " and ") + hex(held.code) + " to " + held.device;
    return text;
}

// The driver's code that the patch adds after a query that steps the panel.
const char *driverStep(QueryEffect effect) { return effect == QueryEffect::RaisesPanel ? "0x12" : "0x11"; }

// Why a step that the AML holds was not sent here: the names that the If around it reads,
// where it reads any (the Z580's OSYS, which _INI sets from _OSI), else a state that the
// interpreter does not give it.
std::string heldBack(const EcQuery &query) {
    std::string why = "it decides on a state that the interpreter does not give it (graphics memory, for one, which "
                      "the harness does not model)";
    if (query.stepGuardedBy.empty())
        return why;
    // A condition on locals alone is given as written.
    if (query.stepGuardedBy.find('(') != std::string::npos)
        return why + ": " + query.stepGuardedBy;
    return "an If on " + query.stepGuardedBy + " keeps it from it here";
}

} // namespace

std::vector<PatchLimit> patchLimits(const EcQueryFinding &finding) {
    std::vector<PatchLimit> limits;
    PatchDescription description = describePatch(finding);
    for (const PatchedQuery &query : description.queries) {
        const EcQuery *run = probed(finding, query.path);
        if (!run)
            continue;
        if (std::count(description.stepsFromAml.begin(), description.stepsFromAml.end(), query.path) > 0)
            limits.push_back({query.effect, query.path + " holds " + heldSteps(*run) +
                                                " in its AML, but raised twice here it sent no step: " +
                                                heldBack(*run) +
                                                "; the patch adds " + driverStep(query.effect) + " after it whatever it does"});
        if (!run->failure.empty())
            limits.push_back({query.effect, aborts(query.path, run->failure) +
                                                ", before the patch's notification after it"});
    }
    for (const TwoWayQuery &query : description.twoWay)
        for (QueryEffect step : {QueryEffect::RaisesPanel, QueryEffect::LowersPanel})
            limits.push_back({step, twoWayReason(query)});
    bool readsAdapter = std::any_of(description.queries.begin(), description.queries.end(), [](const PatchedQuery &q) {
        return q.effect == QueryEffect::NotifiesAcAdapter;
    });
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
