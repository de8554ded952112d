#pragma once
// What the patch cannot be shown to do on a notebook's own tables, where its own firmware
// stops short under the interpreter: a brightness step that a patched query holds but was not
// seen to send, a query that steps either way (left out), a patched query that aborts before
// the patch's notification, an AC adapter whose _PSR (which the patch reads) aborts. Said in
// the owner's words, by the patch command and by the verdict alike.
#include "sim/acpica/EcQuery.h"
#include "sim/patch/PatchDescription.h"

#include <string>
#include <vector>

namespace sim {

struct PatchLimit {
    QueryEffect effect;
    std::string why;  // "\_SB...._Q0A aborts with AE_NOT_FOUND under the interpreter (...)..."
};

std::vector<PatchLimit> patchLimits(const EcQueryFinding &finding);

// The reasons for `effect`, joined by "; ", or empty.
std::string limitsOf(const std::vector<PatchLimit> &limits, QueryEffect effect);

// "brightness up", "brightness down", "a change of power source".
const char *effectKey(QueryEffect effect);

// "brightness down cannot be shown to reach the driver with the patch: ...".
std::string describeLimit(const PatchLimit &limit);

} // namespace sim
