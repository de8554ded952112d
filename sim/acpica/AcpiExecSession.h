#pragma once
// One long-lived acpiexec process, driven through its debugger on a pipe.
//
// What the code relies on, as acpiexec 20200925 was seen to behave:
// - It runs the tables' _STA/_INI at load like an OS would, then prints "- " and waits for a
//   command line; it echoes each line it reads, answers, and prints "\n- " again. Output is
//   only unbuffered under stdbuf -o0. It pauses about 10 ms after every command, so callers
//   should pack work into few commands.
// - Command lines are cut at 511 characters.
// - Integer arguments of "ex" are hexadecimal ("0x" is accepted); "(0102ff)" is a buffer.
// - "ex PATH" answers "[Integer] = <16 hex digits>", "[Buffer] Length N =" and a hex dump,
//   "No object was returned from evaluation of PATH", or "Evaluation of PATH failed with
//   status AE_...".
// - A Notify to a device prints "Received a Device Notify on [NAME] 0xNODE Value 0xNN".
// - With -da, an exception in the AML does not end the method; -vh names it ("Exception
//   AE_... during execution"). An AML While loop that outlasts -to ends with
//   AE_AML_LOOP_TIMEOUT.
// - Its pauses (the AML's Sleep and Stall, and one of 10 ms after every "ex") go through
//   libc's sleep and usleep, which the preloaded virtual clock answers at once.
#include "sim/acpica/ChildProcess.h"
#include "sim/acpica/clock/VirtualClockFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct AmlResult {
    enum class Kind { Failed, Nothing, Integer, Buffer, Other };
    Kind kind = Kind::Other;
    uint64_t integer = 0;
    std::vector<uint8_t> bytes;
    std::string failure; // the AE_ status name when Failed
    // Notebook time that the AML's Sleep and Stall asked for.
    uint64_t pausedMicros = 0;
};

struct DeviceNotify {
    std::string node; // the device's node address, as "find" and "namespace" print it
    uint32_t value;
};

class AcpiExecSession {
public:
    // Starts acpiexec on the tables, with its clock's file in `scratch`; throws FirmwareError
    // when it does not load all of them.
    AcpiExecSession(const std::vector<std::filesystem::path> &tables, const std::filesystem::path &scratch);
    // Asks acpiexec to quit; the process is reaped with a bound.
    ~AcpiExecSession();
    AcpiExecSession(const AcpiExecSession &) = delete;
    AcpiExecSession &operator=(const AcpiExecSession &) = delete;

    // Sends one command line and returns its output, without the echo and the prompt.
    std::string command(const std::string &line);
    // "ex PATH ARGS" parsed; the arguments are the text after the path.
    AmlResult execute(const std::string &path, const std::string &arguments = {});
    // Notebook time that the AML's pauses asked for since the last call.
    uint64_t takePausedMicros();
    // Loads one more table into the running namespace.
    void load(const std::filesystem::path &table);

    static std::vector<DeviceNotify> notifications(const std::string &output);

private:
    uint64_t pausedNs() const;

    std::filesystem::path clockFile_;
    VirtualClockFile *clock_ = nullptr;
    ChildProcess process_;
    // acpiexec's own pause after each "ex", which is no notebook time.
    uint64_t pausePerExecuteNs_ = 0;
    uint64_t pausedMicros_ = 0;
};

} // namespace sim
