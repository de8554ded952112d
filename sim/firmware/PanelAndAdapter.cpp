#include "sim/firmware/PanelAndAdapter.h"

namespace sim {

bool DisplayOutputModel::hasObject(const std::string &name) { return name == kDisplayOutputBrightnessMethod; }

int DisplayOutputModel::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &, uint64_t &result) {
    if (!hasObject(name))
        return host::kAcpiNotFound;
    // _BCM returns nothing: the kernel's integer evaluation refuses it.
    result = 0;
    return host::kAcpiNotAnInteger;
}

bool AcAdapterModel::hasObject(const std::string &name) { return name == kPowerSourceMethod; }

int AcAdapterModel::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &, uint64_t &result) {
    if (!hasObject(name))
        return host::kAcpiNotFound;
    result = onAc_ ? 1 : 0;
    return host::kAcpiSuccess;
}

} // namespace sim
