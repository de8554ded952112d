#include "sim/patch/PatchDescription.h"

#include "sim/patch/PatchError.h"

#include <set>

namespace sim {

namespace {

bool nameLead(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameLead(c) || (c >= '0' && c <= '9'); }

bool upperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isQuery(const std::string &seg) {
    return seg.size() == 4 && seg[0] == '_' && seg[1] == 'Q' && upperHex(seg[2]) && upperHex(seg[3]);
}

} // namespace

std::string nameSeg(const std::string &segment) {
    bool valid = !segment.empty() && segment.size() <= 4 && nameLead(segment[0]);
    for (char c : segment)
        valid = valid && nameChar(c);
    if (!valid)
        throw PatchError("\"" + segment + "\" is no ACPI name");
    return segment + std::string(4 - segment.size(), '_');
}

std::vector<std::string> pathSegments(const std::string &path) {
    if (path.size() < 2 || path[0] != '\\')
        throw PatchError("\"" + path + "\" is no absolute ACPI path");
    std::vector<std::string> segments;
    size_t start = 1;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        try {
            segments.push_back(nameSeg(path.substr(start, dot - start)));
        } catch (const PatchError &e) {
            throw PatchError(path + ": " + e.what());
        }
        start = dot + 1;
    }
    return segments;
}

std::string renamedQuery(const std::string &queryPath) {
    return "X" + pathSegments(queryPath).back().substr(1);
}

std::string twoWayReason(const TwoWayQuery &query) {
    return query.path + " steps the panel up or down as " +
           (query.decidesOn.empty() ? std::string("its AML goes") : query.decidesOn + " read") +
           ", and its runs here sent neither step: no one code is right for it, so the patch leaves it out";
}

void checkDescription(const PatchDescription &description) {
    if (description.queries.empty() && !description.twoWay.empty())
        throw PatchError("no EC query to patch: " + twoWayReason(description.twoWay.front()));
    if (description.queries.empty())
        throw PatchError("no EC query to patch: none of the notebook's queries notifies the panel or the AC adapter");
    pathSegments(description.vpcDevice);
    std::set<std::string> seen;
    for (const PatchedQuery &query : description.queries) {
        std::vector<std::string> segments = pathSegments(query.path);
        if (segments.size() < 2 || !isQuery(segments.back()))
            throw PatchError(query.path + ": not an EC query method (_Qxx) in a device");
        if (!seen.insert(query.path).second)
            throw PatchError(query.path + ": listed twice");
        if (query.tableSignature.size() != 4)
            throw PatchError(query.path + ": \"" + query.tableSignature + "\" is no table signature");
        if (query.oemTableId.size() > 8)
            throw PatchError(query.path + ": OEM table id \"" + query.oemTableId + "\" is longer than 8 bytes");
        if (query.effect == QueryEffect::NotifiesAcAdapter) {
            if (description.acAdapter.empty())
                throw PatchError(query.path + " notifies the AC adapter, but no ACPI0003 device is given");
            pathSegments(description.acAdapter);
        }
    }
}

} // namespace sim
