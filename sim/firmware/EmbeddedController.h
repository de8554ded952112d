#pragma once
// The notebook's embedded controller: 256 eight-bit registers behind the two-slot VPC mailbox.
//
// A value written to the data slot and then a register number written to the command slot is a
// write transaction; a register number alone is a read. The command slot reads busy for a set
// number of polls, then 0, and the EC carries the transaction out at that moment: a read puts the
// register into the data slot. A read is finished once that data slot has been read, a write
// once the command slot has read 0.
//
// Every finished transaction is recorded. A transaction is several separate method evaluations
// on shared slots, so two contexts must take turns. A context that goes on with its transaction
// (a command after its own data, a poll, the data read) after another context has used the
// mailbox in between is an overlap fault; so is an access out of sequence. A context that
// starts afresh after giving up (a timed-out poll, a failed evaluation) is no fault: the
// driver abandons a transaction that way, and the next one, from any context, may begin.
#include <host/Contexts.h>

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct EcTransaction {
    enum class Kind { Read, Write };
    Kind kind;
    uint8_t reg;
    uint8_t value;
    host::ContextId who;
    bool operator==(const EcTransaction &) const = default;
};

// A command register of the EC's own firmware, which a notebook's AML writes and whose effect
// only the EC's firmware knows (no ACPI table shows it): writing `command` into `reg` sets
// `bits` in `statusReg` (or clears them when `set` is false).
struct EcStatusCommand {
    uint8_t reg;
    uint8_t command;
    uint8_t statusReg;
    uint8_t bits;
    bool set;
};

// "read 27 0x1": the register in decimal, the value in hex.
std::string describe(const EcTransaction &transaction);
// describe() and the context, for test failure messages.
std::ostream &operator<<(std::ostream &out, const EcTransaction &transaction);

class EmbeddedController {
public:
    EmbeddedController() = default;
    EmbeddedController(const EmbeddedController &) = delete;
    EmbeddedController &operator=(const EmbeddedController &) = delete;

    // The mailbox as VPCR and VPCW reach it; only the low byte of a written value counts.
    uint64_t readSlot(unsigned slot);
    void writeSlot(unsigned slot, uint64_t value);

    // How long the command slot reads busy before a transaction completes.
    void setBusyPolls(unsigned polls);
    // A stuck EC never completes a transaction.
    void setStuck(bool stuck);

    // Registers, directly: no transaction, no record, no switch effect; setReg changes even a
    // pinned register.
    uint8_t reg(uint8_t r) const;
    void setReg(uint8_t r, uint8_t value);
    // A pinned register keeps its value against every transaction and every change the
    // notebook makes (a switch write, an event register clearing), until unpinned.
    void pin(uint8_t r, uint8_t value);
    void unpin(uint8_t r);
    // A change the notebook itself makes (its firmware methods); pins hold against it.
    void change(uint8_t r, uint8_t value);
    // Opt-in: the notebook's EC carries out these commands when its firmware methods (change())
    // or a mailbox write store them. Pins hold against their effect.
    void addStatusCommand(const EcStatusCommand &command);
    // Hotkey events: the low byte is ORed into register 16, the high byte into 26.
    void raiseEvents(uint16_t word);

    const std::vector<EcTransaction> &transactions() const { return transactions_; }
    // The record is kept until switched off; the observer hears every transaction either way.
    void setRecording(bool recording);
    void setObserver(std::function<void(const EcTransaction &)> observer);
    // The virtual time of the first poll of the transaction that finished last (where its span
    // on a timeline begins); none while the transaction under way has not been polled yet.
    std::optional<uint64_t> firstPollMicros() const;

    // Who is accessing the mailbox; without a probe every access is from context 0.
    void setCallerProbe(std::function<host::ContextId()> probe);
    const std::vector<std::string> &faults() const { return faults_; }

private:
    // Idle: no transaction. Staged: data written, no command yet. Busy: command written, the
    // command slot reads busy. DataReady: a read completed, its data slot not yet read.
    enum class Phase { Idle, Staged, Busy, DataReady };

    enum class Access { DataWrite, CommandWrite, Poll, DataRead };
    static const char *accessText(Access access);

    host::ContextId caller() const;
    // Notes the access; false, with an overlap fault recorded, when it goes on with a
    // transaction that another context has broken into.
    bool takesTurn(host::ContextId who, Access access);
    void fault(host::ContextId who, const std::string &what);
    uint8_t pollCommand();
    void finish(EcTransaction::Kind kind);
    void store(uint8_t r, uint8_t value);

    // The notebook's side (its firmware, a test) may change registers while a driver thread
    // is in a transaction; the EC serves one access at a time.
    mutable std::recursive_mutex mutex_;
    std::array<uint8_t, 256> regs_{};
    std::array<bool, 256> pinned_{};
    std::vector<EcStatusCommand> statusCommands_;

    Phase phase_ = Phase::Idle;
    host::ContextId owner_ = 0;  // who wrote the command of the transaction
    uint8_t data_ = 0;
    uint8_t command_ = 0;
    bool writing_ = false;
    unsigned pollsLeft_ = 0;
    std::optional<uint64_t> firstPoll_;

    unsigned busyPolls_ = 0;
    bool stuck_ = false;

    bool recording_ = true;
    std::vector<EcTransaction> transactions_;
    std::function<void(const EcTransaction &)> observer_;
    std::function<host::ContextId()> probe_;
    std::map<host::ContextId, Access> lastAccess_;
    host::ContextId lastCaller_ = 0;
    std::vector<std::string> faults_;
};

} // namespace sim
