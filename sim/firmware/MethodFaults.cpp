/*
 * Lets chosen firmware methods misbehave by name while the rest pass straight through to the inner
 * firmware. Each name has at most one override, which both hasObject() and evaluate() consult;
 * setting another replaces it, along with any count it held.
 */
#include "sim/firmware/MethodFaults.h"

#include "sim/firmware/NotebookFirmware.h"

#include <stdexcept>

namespace sim {

MethodFaults::MethodFaults(host::AcpiFirmware &inner) : inner_(inner) {}

bool MethodFaults::hasObject(const std::string &name) {
    auto it = overrides_.find(name);
    if (it == overrides_.end())
        return inner_.hasObject(name);
    // Anything but Absent counts as present, even a method that fails or that the inner firmware
    // does not have.
    return it->second.kind != Override::Kind::Absent;
}

int MethodFaults::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) {
    auto it = overrides_.find(name);
    if (it == overrides_.end())
        return inner_.evaluate(name, args, result);
    Override &o = it->second;
    switch (o.kind) {
    case Override::Kind::Absent:
        return host::kAcpiNotFound;
    case Override::Kind::FailAlways:
        return host::kAcpiError;
    case Override::Kind::FailOnce:
        // With goodLeft at 2, two evaluations pass through and the third fails. The override then
        // turns into Present, so later calls reach the inner firmware again.
        if (o.goodLeft == 0) {
            o.kind = Override::Kind::Present;
            return host::kAcpiError;
        }
        --o.goodLeft;
        break;
    case Override::Kind::Fixed:
        // The inner method is not run, so none of its side effects happen.
        result = o.value;
        return host::kAcpiSuccess;
    case Override::Kind::Present:
        break;
    }
    return inner_.evaluate(name, args, result);
}

void MethodFaults::makeAbsent(const std::string &name) {
    // Checked before the map is touched, so a refused name keeps the override it had.
    if (NotebookFirmware::isMailbox(name))
        throw std::invalid_argument(name + " cannot be absent: the EC is reached only through it");
    overrides_[name] = {Override::Kind::Absent};
}

void MethodFaults::makePresent(const std::string &name) { overrides_[name] = {Override::Kind::Present}; }
void MethodFaults::failAlways(const std::string &name) { overrides_[name] = {Override::Kind::FailAlways}; }

void MethodFaults::failOnceAfter(const std::string &name, unsigned goodEvaluations) {
    overrides_[name] = {Override::Kind::FailOnce, goodEvaluations};
}

void MethodFaults::returnValue(const std::string &name, uint64_t value) {
    overrides_[name] = {Override::Kind::Fixed, 0, value};
}

// Erasing a name that has no override does nothing.
void MethodFaults::restore(const std::string &name) { overrides_.erase(name); }

} // namespace sim
