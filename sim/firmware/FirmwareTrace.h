#pragma once
// Records every call the driver makes into the firmware below, in order. Tests use the record
// where the order is the behaviour (the EC handshake); the simulator prints each call through
// the observer and keeps no record.
#include <host/AcpiFirmware.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct AcpiCall {
    enum class Kind { Validate, Evaluate };
    Kind kind;
    std::string name;
    bool present = false;                   // Validate: the answer
    std::vector<host::AcpiArgument> args;   // Evaluate: as the driver built them
    int status = 0;                         // Evaluate
    uint64_t result = 0;                    // Evaluate: the result as the caller got it back
};

// "validate SWFD present", "validate SBMC absent",
// "eval VPCW(0x1, 0x15) status 0x0 result 0x0": arguments, status and result in hex.
std::string describe(const AcpiCall &call);

class FirmwareTrace : public host::AcpiFirmware {
public:
    // `device`: where the firmware is another device's than the hotkey device's, its ACPI path,
    // by which each call's method is named ("\_SB.ADP1._PSR").
    explicit FirmwareTrace(host::AcpiFirmware &inner, std::string device = "");

    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;

    // Read these while no context evaluates (the record is appended to from any context).
    const std::vector<AcpiCall> &calls() const { return calls_; }
    // describe() of every call, in order.
    std::vector<std::string> texts() const;
    void clear();
    // On until switched off; the observer hears every call either way.
    void setRecording(bool recording);
    void setObserver(std::function<void(const AcpiCall &)> observer);

private:
    void record(AcpiCall::Kind kind, const std::string &name, bool present,
                const std::vector<host::AcpiArgument> &args, int status, uint64_t result);

    host::AcpiFirmware &inner_;
    std::string device_;
    // Contexts on real threads may evaluate at the same time.
    mutable std::mutex mutex_;
    bool recording_ = true;
    std::vector<AcpiCall> calls_;
    std::function<void(const AcpiCall &)> observer_;
};

} // namespace sim
