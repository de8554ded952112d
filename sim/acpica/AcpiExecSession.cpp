#include "sim/acpica/AcpiExecSession.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/InterpreterCheck.h"
#include "sim/acpica/InterpreterMemory.h"
#include "sim/acpica/OsiTables.h"
#include "sim/process/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
// Generous: pauses cost no real time, and a loop that waits without pausing ends after four
// thousand clock reads.
constexpr auto kCommandLimit = std::chrono::seconds(20);
constexpr size_t kLineLimit = 511;

std::vector<std::string> commandLine(const std::filesystem::path &acpiexec,
                                     const std::vector<std::filesystem::path> &tables) {
    // -to: an AML loop that waits for what nobody answers would wait forever on emulated memory;
    // it times out on the virtual clock (see the clock). -te ends such a loop and lets the
    // tables' start-up go on (acpiexec honours it only with -vh); in a method the harness
    // evaluates, the time-out fails the evaluation. Every other exception aborts the method, and
    // a table whose load fails is dropped, as ACPICA does on a real OS. -vh also names each
    // exception and its method.
    // -dt: no allocation tracking, which costs time on every object.
    std::vector<std::string> argv{findTool("stdbuf", "coreutils").string(), "-i0", "-oL", acpiexec.string(),
                                  "-to", "1", "-te", "-vh", "-dt"};
    for (const auto &table : tables)
        argv.push_back(std::filesystem::absolute(table).string()); // it runs in the scratch folder
    return argv;
}

// The start's summary: a table whose load fails is left out whole, as on a real OS; the DSDT's
// failure leaves no device to find.
void checkLoaded(const std::string &start, size_t tables) {
    std::optional<acpiexec::LoadSummary> summary = acpiexec::readLoadSummary(start);
    acpiexec::LoadSummary loaded = summary.value_or(acpiexec::LoadSummary{});
    if (loaded.loaded == 0 || loaded.loaded + loaded.failed != tables) {
        // Without its summary line, what it printed instead is the reason.
        constexpr size_t kShown = 600;
        std::string said = start.size() <= kShown ? start : "..." + start.substr(start.size() - kShown);
        throw FirmwareError("the tables do not load: acpiexec loaded " + std::to_string(loaded.loaded) + " of " +
                            std::to_string(tables) + (summary ? "" : "; it said: " + said));
    }
}

// A zeroed clock file of its own for one acpiexec.
std::filesystem::path newClockFile(const std::filesystem::path &scratch) {
    std::string pattern = (scratch / "clock-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw FirmwareError("cannot create acpiexec's clock file in " + scratch.string() + ": " + std::strerror(errno));
    // Its room taken now: a page that a full disk cannot give would end a reader of the map
    // with SIGBUS.
    int sized = posix_fallocate(fd, 0, sizeof(VirtualClockFile));
    close(fd);
    if (sized != 0)
        throw FirmwareError("cannot size acpiexec's clock file: " + std::string(std::strerror(sized)) +
                            (saysDiskFull(std::strerror(sized)) ? ": " + temporaryDirectoryFull(pattern) : ""));
    return pattern;
}

VirtualClockFile *mapClock(const std::filesystem::path &file) {
    int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw FirmwareError("cannot open acpiexec's clock file: " + std::string(std::strerror(errno)));
    void *map = mmap(nullptr, sizeof(VirtualClockFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        throw FirmwareError("cannot map acpiexec's clock file: " + std::string(std::strerror(errno)));
    return static_cast<VirtualClockFile *>(map);
}

// The clock alone is preloaded: a preload of the user's, meant for this program, could keep it
// out (the first definition of a symbol wins) or bring real time back.
std::vector<std::string> interpreterEnvironment(const std::filesystem::path &clockFile) {
    std::vector<std::string> environment{"LD_PRELOAD=" MARVANE_ACPIEXEC_CLOCK,
                                         std::string(MARVANE_CLOCK_FILE_VARIABLE "=") + clockFile.string()};
    for (const std::string &entry : interpreterMemoryEnvironment())
        environment.push_back(entry);
    return environment;
}

// What acpiexec's own resources failing it did is the interpreter's breakdown, not a fact of
// the notebook's (a table left out, an answer cut short).
void checkResources(const std::string &output) {
    std::string failed = acpiexec::readResourceFailure(output);
    if (failed.empty())
        return;
    // The harness's own bound is many times what a notebook's tables take.
    throw FirmwareError("acpiexec " + failed + " " + interpreterMemoryBound() +
                        (userLimitsInterpreterMemory() ? ": the interpreter broke down, which says nothing of the notebook"
                                                       : ": the tables ask for far more than a notebook's do"));
}

} // namespace

AcpiExecSession::AcpiExecSession(const std::vector<std::filesystem::path> &tables,
                                 const std::filesystem::path &scratch)
    : AcpiExecSession(checkedAcpiexec().program, tables, scratch) {
    allMustLoad_ = true;
}

AcpiExecSession::AcpiExecSession(const std::filesystem::path &program, const std::vector<std::filesystem::path> &tables,
                                 const std::filesystem::path &scratch)
    : clockFile_(newClockFile(scratch)), clock_(mapClock(clockFile_)), scratch_(scratch),
      process_(commandLine(program, tables), scratch, "acpiexec", interpreterEnvironment(clockFile_),
               interpreterLimits()),
      tables_(tables.size()) {}

const std::string &AcpiExecSession::startOutput() {
    ready();
    return start_;
}

void AcpiExecSession::ready() {
    if (started_)
        return;
    started_ = true;
    start_ = exchange(nullptr, kStartLimit);
    checkResources(start_);
    if (allMustLoad_)
        checkLoaded(start_, tables_);
    for (const std::string &restore : osiListRestored())
        command(restore);
    // An "ex" of a plain object: all the time it takes is acpiexec's own.
    uint64_t before = pausedNs();
    command(acpiexec::execute("\\_REV"));
    pausePerExecuteNs_ = pausedNs() - before;
}

AcpiExecSession::~AcpiExecSession() {
    // Everything it holds is in its memory: its freeing of the namespace is not waited for.
    process_.kill();
    munmap(clock_, sizeof(VirtualClockFile));
    std::error_code ignored;
    std::filesystem::remove(clockFile_, ignored);
}

std::string AcpiExecSession::exchange(const std::string *line, std::chrono::milliseconds limit) {
    try {
        if (line)
            process_.write(*line + "\n");
        return process_.readUntil(acpiexec::endsAtPrompt, limit);
    } catch (const FirmwareError &error) {
        std::string told = error.what();
        // Its own handler catches a segmentation fault and exits as if it had ended well.
        if (std::string crash = acpiexec::readCrash(told); !crash.empty())
            told = "acpiexec " + crash + " and stopped: the interpreter broke down, which says nothing of the notebook (" +
                   told + ")";
        // A limit of the user's below what the interpreter needs breaks it in ways of its own.
        if (userLimitsInterpreterMemory())
            told += " (it runs " + interpreterMemoryBound() + ")";
        throw FirmwareError(told);
    }
}

uint64_t AcpiExecSession::pausedNs() const {
    return __atomic_load_n(&clock_->pausedNs, __ATOMIC_ACQUIRE);
}

std::string AcpiExecSession::command(const std::string &line) {
    if (line.size() > kLineLimit || line.find('\n') != std::string::npos)
        throw FirmwareError("acpiexec command too long: " + line.substr(0, 60) + "...");
    ready();
    std::string output = exchange(&line, kCommandLimit);
    checkResources(output);
    return acpiexec::readAnswer(output, line);
}

AmlResult AcpiExecSession::execute(const std::string &path, const std::string &arguments) {
    uint64_t before = pausedNs();
    AmlResult result = acpiexec::readEvaluation(command(acpiexec::execute(path, arguments)));
    uint64_t paused = pausedNs() - before;
    result.pausedMicros = (paused > pausePerExecuteNs_ ? paused - pausePerExecuteNs_ : 0) / 1000;
    pausedMicros_ += result.pausedMicros;
    return result;
}

uint64_t AcpiExecSession::takePausedMicros() {
    uint64_t micros = pausedMicros_;
    pausedMicros_ = 0;
    return micros;
}

void AcpiExecSession::uncount(const AmlResult &result) {
    pausedMicros_ -= std::min(pausedMicros_, result.pausedMicros);
}

// The debugger cuts its command line at spaces: a table in the scratch folder, acpiexec's own,
// is named without the folder, whose path may hold one.
void AcpiExecSession::load(const std::filesystem::path &table) {
    std::string name = table.parent_path() == scratch_ ? table.filename().string() : table.string();
    if (name.find_first_of(" \t") != std::string::npos)
        throw FirmwareError(table.string() + ": acpiexec cannot load a table whose path holds a space");
    std::string output = command(acpiexec::load(name));
    if (!acpiexec::readTableLoaded(output))
        throw FirmwareError(table.string() + ": acpiexec did not load it: " + output);
}

} // namespace sim
