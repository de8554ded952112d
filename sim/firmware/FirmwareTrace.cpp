#include "sim/firmware/FirmwareTrace.h"

#include "sim/text/Hex.h"

namespace sim {

std::string describe(const AcpiCall &call) {
    if (call.kind == AcpiCall::Kind::Validate)
        return "validate " + call.name + (call.present ? " present" : " absent");
    std::string text = "eval " + call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i)
        text += (i ? ", " : "") + hex(call.args[i].value);
    // Statuses are kernel codes: 32-bit, printed the way the kernel prints them.
    return text + ") status " + hex(static_cast<uint32_t>(call.status)) + " result " + hex(call.result);
}

FirmwareTrace::FirmwareTrace(host::AcpiFirmware &inner, std::string device)
    : inner_(inner), device_(std::move(device)) {}

bool FirmwareTrace::hasObject(const std::string &name) {
    bool present = inner_.hasObject(name);
    record(AcpiCall::Kind::Validate, name, present, {}, 0, 0);
    return present;
}

int FirmwareTrace::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) {
    int status = inner_.evaluate(name, args, result);
    record(AcpiCall::Kind::Evaluate, name, false, args, status, result);
    return status;
}

std::vector<std::string> FirmwareTrace::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (const AcpiCall &call : calls_)
        out.push_back(describe(call));
    return out;
}

void FirmwareTrace::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void FirmwareTrace::setObserver(std::function<void(const AcpiCall &)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void FirmwareTrace::setRecording(bool recording) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = recording;
}

void FirmwareTrace::record(AcpiCall::Kind kind, const std::string &name, bool present,
                           const std::vector<host::AcpiArgument> &args, int status, uint64_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nobody keeps or hears it: no call is made up (several a notification add up).
    if (!recording_ && !observer_)
        return;
    AcpiCall call{kind, device_.empty() ? name : device_ + "." + name, present, args, status, result};
    if (observer_)
        observer_(call);
    if (recording_)
        calls_.push_back(std::move(call));
}

} // namespace sim
