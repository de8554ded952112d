#include "sim/firmware/EmbeddedController.h"

#include "sim/firmware/EcRegisters.h"

#include <cstdio>

namespace sim {

namespace {

// What the command slot reads while the EC works on a transaction.
constexpr uint8_t kBusy = 1;

// The state register a switch register drives, or 0 for a register that drives none.
uint8_t stateOfSwitch(uint8_t r) {
    switch (r) {
    case kEcWifiSwitch: return kEcWifiState;
    case kEcBluetoothSwitch: return kEcBluetoothState;
    case kEcTouchpadSwitch: return kEcTouchpadState;
    default: return 0;
    }
}

bool isEventRegister(uint8_t r) { return r == kEcEventsLow || r == kEcEventsHigh; }

} // namespace

std::string describe(const EcTransaction &t) {
    char text[24];
    std::snprintf(text, sizeof text, "%s %u 0x%x", t.kind == EcTransaction::Kind::Read ? "read" : "write",
                  unsigned(t.reg), unsigned(t.value));
    return text;
}

uint64_t EmbeddedController::readSlot(unsigned slot) {
    host::ContextId who = caller();
    if (slot == kVpcDataSlot) {
        bool inSequence = ownedBy(who, "read the data slot");
        if (phase_ == Phase::DataReady) {
            finish(EcTransaction::Kind::Read);
        } else if (inSequence) {
            outOfSequence(who, "read the data slot with no read completed");
        }
        return data_;
    }
    if (slot == kVpcCommandSlot) {
        bool inSequence = ownedBy(who, "polled the command slot");
        if (phase_ == Phase::Busy)
            return pollCommand();
        if (inSequence)
            outOfSequence(who, "polled the command slot with no command in progress");
        return 0;
    }
    outOfSequence(who, "read slot " + std::to_string(slot) + ", which the mailbox does not have");
    return 0;
}

void EmbeddedController::writeSlot(unsigned slot, uint64_t value) {
    host::ContextId who = caller();
    uint8_t byte = static_cast<uint8_t>(value);
    // A new data or command write from the owner abandons whatever it left unfinished (a
    // timed-out poll, a failed evaluation): the driver gives up on a transaction that way.
    if (slot == kVpcDataSlot) {
        ownedBy(who, "wrote the data slot");
        data_ = byte;
        phase_ = Phase::Staged;
    } else if (slot == kVpcCommandSlot) {
        ownedBy(who, "wrote the command slot");
        writing_ = phase_ == Phase::Staged;
        command_ = byte;
        pollsLeft_ = busyPolls_;
        phase_ = Phase::Busy;
    } else {
        outOfSequence(who, "wrote slot " + std::to_string(slot) + ", which the mailbox does not have");
        return;
    }
    owner_ = who;
}

void EmbeddedController::setBusyPolls(unsigned polls) { busyPolls_ = polls; }
void EmbeddedController::setStuck(bool stuck) { stuck_ = stuck; }

uint8_t EmbeddedController::reg(uint8_t r) const { return regs_[r]; }
void EmbeddedController::setReg(uint8_t r, uint8_t value) { regs_[r] = value; }

void EmbeddedController::pin(uint8_t r, uint8_t value) {
    regs_[r] = value;
    pinned_[r] = true;
}

void EmbeddedController::unpin(uint8_t r) { pinned_[r] = false; }

void EmbeddedController::change(uint8_t r, uint8_t value) {
    if (!pinned_[r])
        regs_[r] = value;
}

void EmbeddedController::raiseEvents(uint16_t word) {
    regs_[kEcEventsLow] |= static_cast<uint8_t>(word);
    regs_[kEcEventsHigh] |= static_cast<uint8_t>(word >> 8);
}

void EmbeddedController::setObserver(std::function<void(const EcTransaction &)> observer) {
    observer_ = std::move(observer);
}

void EmbeddedController::setCallerProbe(std::function<host::ContextId()> probe) { probe_ = std::move(probe); }

host::ContextId EmbeddedController::caller() const { return probe_ ? probe_() : 0; }

bool EmbeddedController::ownedBy(host::ContextId who, const char *access) {
    if (phase_ == Phase::Idle || who == owner_)
        return true;
    std::string during = phase_ == Phase::Staged ? "write with its data staged"
                         : (writing_ ? "write of register " : "read of register ") + std::to_string(command_);
    faults_.push_back("context " + std::to_string(who) + " " + access + " during context " +
                      std::to_string(owner_) + "'s " + during);
    return false;
}

void EmbeddedController::outOfSequence(host::ContextId who, const std::string &access) {
    faults_.push_back("context " + std::to_string(who) + " " + access);
}

uint8_t EmbeddedController::pollCommand() {
    if (stuck_)
        return kBusy;
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        return kBusy;
    }
    if (writing_) {
        store(command_, data_);
        finish(EcTransaction::Kind::Write);
    } else {
        data_ = regs_[command_];
        if (isEventRegister(command_))
            change(command_, 0);
        phase_ = Phase::DataReady;
    }
    return 0;
}

void EmbeddedController::finish(EcTransaction::Kind kind) {
    phase_ = Phase::Idle;
    transactions_.push_back({kind, command_, data_, owner_});
    if (observer_)
        observer_(transactions_.back());
}

void EmbeddedController::store(uint8_t r, uint8_t value) {
    change(r, value);
    if (uint8_t state = stateOfSwitch(r))
        change(state, value);
}

} // namespace sim
