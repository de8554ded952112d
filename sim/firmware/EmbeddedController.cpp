/*
 * Simulates a register file behind a two-slot mailbox, driven as a state machine by slot reads and
 * writes. A command write starts a transaction, and polls of the command slot count it down until
 * pollCommand() either stores the data or latches a register into the data slot. finish() then
 * records the result and tells the observer, for a write at that last poll and for a read when the
 * data slot is fetched. Alongside this, takesTurn() follows which context used the mailbox last,
 * and overlaps become fault texts while the access itself still goes through.
 */
#include "sim/firmware/EmbeddedController.h"

#include "ec/EcRegisters.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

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
    // The longest text, "write 255 0xff", needs 15 bytes with its terminator, so nothing is cut
    // off.
    char text[24];
    std::snprintf(text, sizeof text, "%s %u 0x%x", t.kind == EcTransaction::Kind::Read ? "read" : "write",
                  unsigned(t.reg), unsigned(t.value));
    return text;
}

std::ostream &operator<<(std::ostream &out, const EcTransaction &t) {
    return out << describe(t) << " by context " << t.who;
}

uint64_t EmbeddedController::readSlot(unsigned slot) {
    // The mutex has to be recursive: a poll that completes a transaction reaches change(), which
    // locks again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    host::ContextId who = caller();
    if (slot == kVpcDataSlot) {
        // An access out of turn has already been reported by takesTurn(), so inTurn keeps the same
        // access from adding a second fault below. The read still completes the transaction,
        // whichever context makes it.
        bool inTurn = takesTurn(who, Access::DataRead);
        if (phase_ == Phase::DataReady)
            finish(EcTransaction::Kind::Read);
        else if (inTurn)
            fault(who, std::string(accessText(Access::DataRead)) + " with no read completed");
        return data_;
    }
    if (slot == kVpcCommandSlot) {
        bool inTurn = takesTurn(who, Access::Poll);
        if (phase_ == Phase::Busy) {
            // Tests whether a time is stored, not its value, so a first poll at time 0 is kept.
            // The time outlives finish() and is dropped by the next command write.
            if (!firstPoll_)
                firstPoll_ = host::nowMicros();
            return pollCommand();
        }
        if (inTurn)
            fault(who, std::string(accessText(Access::Poll)) + " with no command in progress");
        return 0;
    }
    fault(who, "read slot " + std::to_string(slot) + ", which the mailbox does not have");
    return 0;
}

void EmbeddedController::writeSlot(unsigned slot, uint64_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    host::ContextId who = caller();
    uint8_t byte = static_cast<uint8_t>(value);
    if (slot == kVpcDataSlot) {
        takesTurn(who, Access::DataWrite);
        data_ = byte;
        // Staging is accepted in every phase, so a data write drops a transaction that was still
        // busy or waiting to be read.
        phase_ = Phase::Staged;
    } else if (slot == kVpcCommandSlot) {
        takesTurn(who, Access::CommandWrite);
        // Data staged by anyone makes this a write: the EC cannot tell who wrote it.
        writing_ = phase_ == Phase::Staged;
        command_ = byte;
        owner_ = who;
        // The count is copied here, so setBusyPolls() affects the next command and not the one
        // under way; setStuck() acts from the next poll.
        pollsLeft_ = busyPolls_;
        firstPoll_.reset();
        phase_ = Phase::Busy;
    } else {
        fault(who, "wrote slot " + std::to_string(slot) + ", which the mailbox does not have");
    }
}

void EmbeddedController::setBusyPolls(unsigned polls) { std::lock_guard<std::recursive_mutex> lock(mutex_); busyPolls_ = polls; }
void EmbeddedController::setStuck(bool stuck) { std::lock_guard<std::recursive_mutex> lock(mutex_); stuck_ = stuck; }

uint8_t EmbeddedController::reg(uint8_t r) const { std::lock_guard<std::recursive_mutex> lock(mutex_); return regs_[r]; }
void EmbeddedController::setReg(uint8_t r, uint8_t value) { std::lock_guard<std::recursive_mutex> lock(mutex_); regs_[r] = value; }

void EmbeddedController::pin(uint8_t r, uint8_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    regs_[r] = value;
    pinned_[r] = true;
}

void EmbeddedController::unpin(uint8_t r) { std::lock_guard<std::recursive_mutex> lock(mutex_); pinned_[r] = false; }

// A pin on the written register stops everything, including its status commands; a pin on a status
// register stops only the commands aimed at it. Status bits are set directly rather than through
// change(), so one command cannot trigger another.
void EmbeddedController::change(uint8_t r, uint8_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (pinned_[r])
        return;
    regs_[r] = value;
    for (const EcStatusCommand &command : statusCommands_)
        if (command.reg == r && command.command == value && !pinned_[command.statusReg]) {
            uint8_t &status = regs_[command.statusReg];
            // Clearing bits 0x04 in a status of 0x05 computes 0x05 & 0xfb and leaves 0x01; the
            // other bits stay as they were.
            status = command.set ? status | command.bits : status & static_cast<uint8_t>(~command.bits);
        }
}

void EmbeddedController::addStatusCommand(const EcStatusCommand &command) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    statusCommands_.push_back(command);
}

void EmbeddedController::raiseEvents(uint16_t word) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A word of 0x0102 adds 0x02 to the low register and 0x01 to the high one. ORing keeps events
    // that have not been read yet.
    regs_[kEcEventsLow] |= static_cast<uint8_t>(word);
    regs_[kEcEventsHigh] |= static_cast<uint8_t>(word >> 8);
}

void EmbeddedController::setObserver(std::function<void(const EcTransaction &)> observer) {
    observer_ = std::move(observer);
}

std::optional<uint64_t> EmbeddedController::firstPollMicros() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return firstPoll_;
}

void EmbeddedController::setRecording(bool recording) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    recording_ = recording;
}

void EmbeddedController::setCallerProbe(std::function<host::ContextId()> probe) { probe_ = std::move(probe); }

host::ContextId EmbeddedController::caller() const { return probe_ ? probe_() : 0; }

const char *EmbeddedController::accessText(Access access) {
    switch (access) {
    case Access::DataWrite: return "wrote the data slot";
    case Access::CommandWrite: return "wrote the command slot";
    case Access::Poll: return "polled the command slot";
    case Access::DataRead: return "read the data slot";
    }
    return "";
}

// If context 1 writes data, context 2 writes data, and context 1 then writes its command, that
// command goes on with a broken transaction and is a fault. A context not seen before has nothing
// to go on with, so it passes here.
bool EmbeddedController::takesTurn(host::ContextId who, Access access) {
    auto previous = lastAccess_.find(who);
    bool known = previous != lastAccess_.end();
    // Only a data write, or a command with no data of the caller's own before it, starts afresh.
    bool goesOn = access == Access::Poll || access == Access::DataRead ||
                  (access == Access::CommandWrite && known && previous->second == Access::DataWrite);
    bool brokenInto = goesOn && known && lastCaller_ != who;
    if (brokenInto)
        fault(who, std::string(accessText(access)) + " after context " + std::to_string(lastCaller_) +
                       " broke into its transaction");
    // Updated even after a fault, so the caller's next access is judged against this one and not
    // against the old intrusion.
    lastAccess_[who] = access;
    lastCaller_ = who;
    return !brokenInto;
}

// One overlap usually repeats at every poll; it is reported once.
void EmbeddedController::fault(host::ContextId who, const std::string &what) {
    std::string text = "context " + std::to_string(who) + " " + what;
    // The whole text is compared, context number included, so the same mistake by another context
    // is listed separately.
    if (std::find(faults_.begin(), faults_.end(), text) == faults_.end())
        faults_.push_back(std::move(text));
}

uint8_t EmbeddedController::pollCommand() {
    if (stuck_)
        return kBusy;
    // With two busy polls the command slot reads 1, 1 and then 0, and the third poll does the
    // work. With none, the first poll does it.
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        return kBusy;
    }
    if (writing_) {
        store(command_, data_);
        finish(EcTransaction::Kind::Write);
    } else {
        // The value is latched before the event register is cleared, otherwise the reader would
        // get 0 and lose the events. Going through change() lets a pinned event register keep its
        // value.
        data_ = regs_[command_];
        if (isEventRegister(command_))
            change(command_, 0);
        phase_ = Phase::DataReady;
    }
    return 0;
}

void EmbeddedController::finish(EcTransaction::Kind kind) {
    // The phase is idle before the observer runs, so an observer that looks at the mailbox finds
    // the transaction over. The record names the context that wrote the command, even if another
    // one fetched the data.
    phase_ = Phase::Idle;
    EcTransaction transaction{kind, command_, data_, owner_};
    if (recording_)
        transactions_.push_back(transaction);
    if (observer_)
        observer_(transaction);
}

// Writing a switch register copies the same value to its state register. Each change() checks its
// own pin, so a pinned state stays put while the switch still moves.
void EmbeddedController::store(uint8_t r, uint8_t value) {
    change(r, value);
    if (uint8_t state = stateOfSwitch(r))
        change(state, value);
}

} // namespace sim
