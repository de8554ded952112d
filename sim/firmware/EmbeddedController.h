#pragma once
// The notebook's embedded controller: 256 eight-bit registers behind the two-slot VPC mailbox.
//
// A value written to the data slot and then a register number written to the command slot is a
// write transaction; a register number alone is a read. The command slot reads busy for a set
// number of polls, then 0, and the EC carries the transaction out at that moment: a read puts the
// register into the data slot. A read is finished once that data slot has been read, a write
// once the command slot has read 0.
//
// Every finished transaction is recorded. Because a transaction is several separate method
// evaluations on shared slots, any access from another context while one is in progress, or
// an access out of sequence, is recorded as a fault: it means the driver let two mix.
#include <host/Contexts.h>

#include <array>
#include <cstdint>
#include <functional>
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

// "read 27 0x1": the register in decimal, the value in hex.
std::string describe(const EcTransaction &transaction);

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

    // Registers, directly: no transaction, no record, no switch effect.
    uint8_t reg(uint8_t r) const;
    void setReg(uint8_t r, uint8_t value);
    // A pinned register keeps its value against every transaction and every change the
    // notebook makes (a switch write, an event register clearing), until unpinned.
    void pin(uint8_t r, uint8_t value);
    void unpin(uint8_t r);
    // A change the notebook itself makes (its firmware methods); pins hold against it.
    void change(uint8_t r, uint8_t value);
    // Hotkey events: the low byte is ORed into register 16, the high byte into 26.
    void raiseEvents(uint16_t word);

    const std::vector<EcTransaction> &transactions() const { return transactions_; }
    void setObserver(std::function<void(const EcTransaction &)> observer);

    // Who is accessing the mailbox; without a probe every access is from context 0.
    void setCallerProbe(std::function<host::ContextId()> probe);
    const std::vector<std::string> &faults() const { return faults_; }

private:
    // Idle: no transaction. Staged: data written, no command yet. Busy: command written, the
    // command slot reads busy. DataReady: a read completed, its data slot not yet read.
    enum class Phase { Idle, Staged, Busy, DataReady };

    host::ContextId caller() const;
    // False, with an overlap fault recorded, when another context accesses during a transaction.
    bool ownedBy(host::ContextId who, const char *access);
    void outOfSequence(host::ContextId who, const std::string &access);
    uint8_t pollCommand();
    void finish(EcTransaction::Kind kind);
    void store(uint8_t r, uint8_t value);

    std::array<uint8_t, 256> regs_{};
    std::array<bool, 256> pinned_{};

    Phase phase_ = Phase::Idle;
    host::ContextId owner_ = 0;
    uint8_t data_ = 0;
    uint8_t command_ = 0;
    bool writing_ = false;
    unsigned pollsLeft_ = 0;

    unsigned busyPolls_ = 0;
    bool stuck_ = false;

    std::vector<EcTransaction> transactions_;
    std::function<void(const EcTransaction &)> observer_;
    std::function<host::ContextId()> probe_;
    std::vector<std::string> faults_;
};

} // namespace sim
