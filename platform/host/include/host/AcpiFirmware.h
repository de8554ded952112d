#pragma once
// The firmware behind a stand-in IOACPIPlatformDevice. The device only routes
// validateObject and evaluateInteger here, as a bus routes transfers to devices;
// tests and the simulator choose the firmware (a model, a fault overlay, real AML).
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One argument as the driver built it: the number object's value and bit width.
struct AcpiArgument {
    uint64_t value;
    unsigned bits;
};

// Kernel status codes the firmware side answers with.
constexpr int kAcpiSuccess = 0;
constexpr int kAcpiError = static_cast<int>(0xe00002bc);
constexpr int kAcpiNotFound = static_cast<int>(0xe00002f0);
// The method ran but returned no integer (nothing, a package, a buffer): the kernel's integer
// evaluation answers kIOReturnBadArgument.
constexpr int kAcpiNotAnInteger = static_cast<int>(0xe00002c2);

class AcpiFirmware {
public:
    virtual ~AcpiFirmware() = default;
    // True when the device has an object of that name (validateObject answers 0).
    virtual bool hasObject(const std::string &name) = 0;
    // Runs a method; returns a kernel status, 0 on success, and fills result on success.
    virtual int evaluate(const std::string &name, const std::vector<AcpiArgument> &args, uint64_t &result) = 0;
};

} // namespace host
