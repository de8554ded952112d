#include "sim/acpica/InterpreterMemory.h"

namespace sim {

namespace {

constexpr rlim_t kAddressSpace = rlim_t{256} << 20;
// The kernel's own interpreter runs on a kernel stack of a few KiB.
constexpr rlim_t kStack = rlim_t{1} << 20;

rlim_t usersAddressSpace() {
    rlimit own{};
    return getrlimit(RLIMIT_AS, &own) == 0 ? own.rlim_cur : RLIM_INFINITY;
}

} // namespace

std::vector<ResourceLimit> interpreterLimits() { return {{RLIMIT_AS, kAddressSpace}, {RLIMIT_STACK, kStack}}; }

std::vector<std::string> interpreterMemoryEnvironment() { return {"MALLOC_ARENA_MAX=1"}; }

bool userLimitsInterpreterMemory() { return usersAddressSpace() < kAddressSpace; }

std::string interpreterMemoryBound() {
    bool users = userLimitsInterpreterMemory();
    rlim_t bound = users ? usersAddressSpace() : kAddressSpace;
    std::string size = bound >= (rlim_t{1} << 20) ? std::to_string(bound >> 20) + " MiB" : std::to_string(bound >> 10) + " KiB";
    return "within the " + size + " of address space that " + (users ? "its limit (ulimit -v) gives it" : "the harness gives it");
}

} // namespace sim
