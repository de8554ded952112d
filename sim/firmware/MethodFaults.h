#pragma once
// Faults laid over another firmware, one method at a time, so that a test breaks exactly one
// thing and leaves the rest real. A method without an override passes through.
#include <host/AcpiFirmware.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class MethodFaults : public host::AcpiFirmware {
public:
    explicit MethodFaults(host::AcpiFirmware &inner);

    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;

    // The mailbox methods are part of every notebook: making VPCR or VPCW absent throws
    // std::invalid_argument.
    void makeAbsent(const std::string &name);
    // Present even where the firmware below lacks it; evaluations pass through.
    void makePresent(const std::string &name);
    void failAlways(const std::string &name);
    // Passes goodEvaluations through, fails the next one, then passes through again.
    void failOnceAfter(const std::string &name, unsigned goodEvaluations);
    // Succeeds with value, without reaching the firmware below.
    void returnValue(const std::string &name, uint64_t value);
    // Back to passing through.
    void restore(const std::string &name);

private:
    struct Override {
        enum class Kind { Absent, Present, FailAlways, FailOnce, Fixed } kind;
        unsigned goodLeft = 0;
        uint64_t value = 0;
    };

    host::AcpiFirmware &inner_;
    std::map<std::string, Override> overrides_;
};

} // namespace sim
