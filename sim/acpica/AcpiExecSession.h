#pragma once
// One long-lived acpiexec process, driven through its debugger on a pipe.
//
// What the code relies on, as acpiexec 20200925 and 20250404 were seen to behave (what it
// prints is read in AcpiExecText.h; InterpreterCheck.h checks each acpiexec for both):
// - It runs the tables' _STA/_INI at load like an OS would, and its self-test changes _OSI's
//   list (see OsiTables.h), then prints "- " and waits for a command line; it echoes each line it reads, answers, and prints "\n- " again. On a pipe its
//   output is buffered: under stdbuf -i0 -oL it is written a line at a time, and the prompt,
//   which ends no line, before each read of its (unbuffered) input. (-o0 would write every
//   character on its own, hundreds of writes an answer.) Each command costs a round trip on the
//   pipe, so callers pack work into few commands.
// - Command lines are cut at 511 characters.
// - Integer arguments of "ex" are hexadecimal ("0x" is accepted); "(0102ff)" is a buffer.
// - At start it checks every table's load, and a table whose load failed is left out whole.
//   Within a table that loads, a statement that fails (a name defined twice, a scope that no
//   table defines) is reported and passed over.
// - -vh names each exception in the AML, then the method it was raised in ("Evaluating Method
//   or Node: [NAME]"); the method then aborts as ACPICA aborts it on a real OS. An AML While loop that outlasts -to raises AE_AML_LOOP_TIMEOUT;
//   with -te (honoured only together with -vh) the loop ends there ("Aborting loop after
//   timeout") and the method goes on. -da, which overrides every exception, is not used: it
//   runs the body of a Method defined twice as table code, which can crash acpiexec.
// - Its pauses (the AML's Sleep and Stall, and one of 10 ms after every "ex") go through
//   libc's sleep and usleep, and the AML's Wait through sem_timedwait (sem_wait for 0xFFFF),
//   which the preloaded virtual clock answers at once: the AML's events are semaphores made
//   empty, its mutexes (and acpiexec's own) semaphores made with one unit. A Notify's thread
//   may print after the prompt. It allocates with malloc and free alone.
// - Its emulated memory of a region is a buffer from malloc, of the region's length, made at
//   the region's first access; a later region whose addresses lie in it shares it.
// - "load FILE" takes the file name up to the first space.
// - Integers are 32 bits wide when the DSDT's revision is below 2.
#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/clock/VirtualClockFile.h"
#include "sim/process/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class AcpiExecSession {
public:
    // Starts acpiexec on the tables, with its clock's file in `scratch`, and returns while it
    // loads them: two sessions started one after the other load side by side.
    AcpiExecSession(const std::vector<std::filesystem::path> &tables, const std::filesystem::path &scratch);
    // For the interpreter's check: `program`, not checked, whose start may leave tables out.
    AcpiExecSession(const std::filesystem::path &program, const std::vector<std::filesystem::path> &tables,
                    const std::filesystem::path &scratch);
    // Ends acpiexec and reaps it.
    ~AcpiExecSession();
    AcpiExecSession(const AcpiExecSession &) = delete;
    AcpiExecSession &operator=(const AcpiExecSession &) = delete;

    // Waits for the load to end (done by the first command too); throws FirmwareError when
    // acpiexec does not load all the tables.
    void ready();
    // What acpiexec printed while it loaded the tables (waits for the load).
    const std::string &startOutput();
    // Sends one command line and returns its output, without the echo and the prompt.
    std::string command(const std::string &line);
    // "ex PATH ARGS" parsed; the arguments are the text after the path.
    AmlResult execute(const std::string &path, const std::string &arguments = {});
    // Notebook time that the AML's pauses asked for since the last call.
    uint64_t takePausedMicros();
    // The pauses of an evaluation that the harness made for itself are nobody's time.
    void uncount(const AmlResult &result);
    // Shared with acpiexec's clock, which also runs the EC's firmware (see the clock).
    VirtualClockFile &clock() { return *clock_; }
    // Loads one more table into the running namespace.
    void load(const std::filesystem::path &table);

private:
    // Sends the line (none: the start), and reads the answer up to the prompt.
    std::string exchange(const std::string *line, std::chrono::milliseconds limit);
    uint64_t pausedNs() const;

    std::filesystem::path clockFile_;
    VirtualClockFile *clock_ = nullptr;
    // acpiexec's working folder.
    std::filesystem::path scratch_;
    ChildProcess process_;
    // acpiexec's own pause after each "ex", which is no notebook time.
    uint64_t pausePerExecuteNs_ = 0;
    size_t tables_;
    // Whether every table must load: not for the check, whose tables include one that fails.
    bool allMustLoad_ = false;
    bool started_ = false;
    std::string start_;
    uint64_t pausedMicros_ = 0;
};

} // namespace sim
