#include "sim/acpica/AcpiExecSession.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/HexDigit.h"
#include "sim/process/TempFolder.h"
#include "sim/text/Pattern.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
// Generous: pauses cost no real time, and a loop that waits without pausing ends after four
// thousand clock reads.
constexpr auto kCommandLimit = std::chrono::seconds(20);
constexpr size_t kLineLimit = 511;
constexpr const char *kAcpiexecVersion = "20200925";

// Where the prompt "- " begins, at the start of a line and last in the text; npos before it
// has come. It may be followed by stray line feeds and by what a Notify's thread prints late
// ("ACPI Exec: ... Received a Device Notify ..."), which belongs to no command: the tables'
// start leaves such threads running.
size_t promptAt(const std::string &text) {
    size_t at = text.rfind("- ");
    while (at != std::string::npos && at != 0 && text[at - 1] != '\n')
        at = at == 0 ? std::string::npos : text.rfind("- ", at - 1);
    if (at == std::string::npos)
        return at;
    const std::string late = "ACPI Exec: ";
    for (size_t line = at + 2; line < text.size();) {
        if (text[line] == '\n') {
            ++line;
            continue;
        }
        size_t end = text.find('\n', line);
        if (end == std::string::npos || text.compare(line, late.size(), late) != 0)
            return std::string::npos;
        line = end + 1;
    }
    return at;
}

bool atPrompt(const std::string &text) { return promptAt(text) != std::string::npos; }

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

// The acpiexec on PATH, refused unless it is the release the harness was written against:
// what it relies on is what that release prints and does (see the header). Each program is
// asked once.
std::filesystem::path checkedAcpiexec() {
    static std::mutex mutex;
    static std::set<std::filesystem::path> checked;
    std::filesystem::path acpiexec = findTool("acpiexec", "acpica-tools");
    std::lock_guard lock(mutex);
    if (checked.count(acpiexec))
        return acpiexec;
    ToolRun run = runTool({acpiexec.string(), "-v"}, {}, kStartLimit);
    static const Pattern version(R"(version (\d{8}))");
    Match match;
    std::string found = (match = version.search(run.output)) ? match[1] : "unknown";
    if (found != kAcpiexecVersion)
        throw FirmwareError(acpiexec.string() + " is version " + found + "; the harness is written for " +
                            kAcpiexecVersion + " (Debian's acpica-tools), whose output and handling of " +
                            "exceptions it relies on");
    checked.insert(acpiexec);
    return acpiexec;
}

// The start's summary: how many tables loaded, and how many failed (a table whose load fails
// is left out whole, as on a real OS; the DSDT's failure leaves no device to find).
void checkLoaded(const std::string &banner, size_t tables) {
    static const Pattern loaded(R"(ACPI: (\d+) ACPI AML tables successfully acquired and loaded)");
    static const Pattern partly(R"((\d+) table load failures, (\d+) successful)");
    Match match;
    size_t succeeded = 0, failed = 0;
    if ((match = loaded.search(banner))) {
        succeeded = std::stoul(match[1]);
    } else if ((match = partly.search(banner))) {
        failed = std::stoul(match[1]);
        succeeded = std::stoul(match[2]);
    }
    if (succeeded == 0 || succeeded + failed != tables)
        throw FirmwareError("the tables do not load: acpiexec loaded " + std::to_string(succeeded) + " of " +
                            std::to_string(tables));
}

bool isHexByte(const std::string &text, size_t at) {
    return at + 1 < text.size() && hexDigit(text[at]) >= 0 && hexDigit(text[at + 1]) >= 0;
}

// Rows "    0010: 00 1f ...  // ..." from `at` on, where the first row may follow on the same line
// (a buffer of one row). Hand-parsed: a register image is read after every evaluation.
std::vector<uint8_t> hexDump(const std::string &text, size_t at) {
    std::vector<uint8_t> bytes;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            ++at;
        if (at + 5 > text.size() || !isHexByte(text, at) || !isHexByte(text, at + 2) || text[at + 4] != ':')
            return bytes;
        at += 5;
        while (at < text.size() && text[at] == ' ' && isHexByte(text, at + 1) &&
               (at + 3 == text.size() || text[at + 3] == ' ' || text[at + 3] == '\n')) {
            bytes.push_back(static_cast<uint8_t>(hexDigit(text[at + 1]) << 4 | hexDigit(text[at + 2])));
            at += 3;
        }
        at = text.find('\n', at);
        if (at == std::string::npos)
            return bytes;
    }
}

// The word that follows `prefix` at `at`, e.g. the status name after "failed with status ".
std::string wordAfter(const std::string &text, size_t at, const std::string &prefix) {
    size_t begin = at + prefix.size(), end = begin;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return text.substr(begin, end - begin);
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

// The clock alone: a preload of the user's, meant for this program, could keep it out (the
// first definition of a symbol wins) or bring real time back.
std::vector<std::string> clockEnvironment(const std::filesystem::path &file) {
    return {"LD_PRELOAD=" MARVANE_ACPIEXEC_CLOCK, std::string(MARVANE_CLOCK_FILE_VARIABLE "=") + file.string()};
}

} // namespace

AcpiExecSession::AcpiExecSession(const std::vector<std::filesystem::path> &tables,
                                 const std::filesystem::path &scratch)
    : clockFile_(newClockFile(scratch)), clock_(mapClock(clockFile_)),
      scratch_(scratch),
      process_(commandLine(checkedAcpiexec(), tables), scratch, "acpiexec", clockEnvironment(clockFile_)),
      tables_(tables.size()) {}

void AcpiExecSession::ready() {
    if (started_)
        return;
    started_ = true;
    checkLoaded(process_.readUntil(atPrompt, kStartLimit), tables_);
    // An "ex" of a plain object: all the time it takes is acpiexec's own.
    uint64_t before = pausedNs();
    command("ex \\_REV");
    pausePerExecuteNs_ = pausedNs() - before;
}

AcpiExecSession::~AcpiExecSession() {
    // Everything it holds is in its memory: its freeing of the namespace is not waited for.
    process_.kill();
    munmap(clock_, sizeof(VirtualClockFile));
    std::error_code ignored;
    std::filesystem::remove(clockFile_, ignored);
}

uint64_t AcpiExecSession::pausedNs() const {
    return __atomic_load_n(&clock_->pausedNs, __ATOMIC_ACQUIRE);
}

std::string AcpiExecSession::command(const std::string &line) {
    if (line.size() > kLineLimit || line.find('\n') != std::string::npos)
        throw FirmwareError("acpiexec command too long: " + line.substr(0, 60) + "...");
    ready();
    process_.write(line + "\n");
    std::string output = process_.readUntil(atPrompt, kCommandLimit);
    // What a Notify's thread printed after the prompt belongs to this command's evaluation.
    size_t prompt = promptAt(output);
    output.erase(prompt, 2);
    output.erase(0, output.find_first_not_of('\n') == std::string::npos ? output.size()
                                                                          : output.find_first_not_of('\n'));
    if (output.compare(0, line.size() + 1, line + "\n") == 0)
        output.erase(0, line.size() + 1);
    return output;
}

AmlResult AcpiExecSession::execute(const std::string &path, const std::string &arguments) {
    uint64_t before = pausedNs();
    std::string output = command("ex " + path + (arguments.empty() ? "" : " " + arguments));
    uint64_t paused = pausedNs() - before;
    AmlResult result;
    if (output.find(" Notify on ") != std::string::npos)
        result.notified = notifications(output);
    result.pausedMicros = (paused > pausePerExecuteNs_ ? paused - pausePerExecuteNs_ : 0) / 1000;
    pausedMicros_ += result.pausedMicros;
    // Any exception, a loop that outlasted the loop time-out among them, is what the kernel's
    // interpreter would have ended the method with.
    const std::string exception = "Exception AE_";
    if (size_t at = output.find(exception); at != std::string::npos) {
        result.kind = AmlResult::Kind::Failed;
        result.failure = "AE_" + wordAfter(output, at, exception);
        return result;
    }
    const std::string failed = "failed with status ";
    if (size_t at = output.find(failed); at != std::string::npos) {
        result.kind = AmlResult::Kind::Failed;
        result.failure = wordAfter(output, at, failed);
        return result;
    }
    if (output.find("No object was returned from evaluation") != std::string::npos) {
        result.kind = AmlResult::Kind::Nothing;
        return result;
    }
    // The first "[Type]" at the start of a line names the returned object; a package's
    // elements come after it.
    for (size_t line = 0; line < output.size(); line = output.find('\n', line) + 1) {
        size_t at = output.find_first_not_of(' ', line);
        if (at == std::string::npos)
            break;
        if (output[at] == '[') {
            const std::string integer = "[Integer] = ", buffer = "[Buffer] Length ";
            if (output.compare(at, integer.size(), integer) == 0 && isHexByte(output, at + integer.size())) {
                result.kind = AmlResult::Kind::Integer;
                result.integer = std::stoull(output.substr(at + integer.size(), 16), nullptr, 16);
            } else if (output.compare(at, buffer.size(), buffer) == 0) {
                result.kind = AmlResult::Kind::Buffer;
                size_t equals = output.find('=', at);
                result.bytes = equals == std::string::npos ? std::vector<uint8_t>() : hexDump(output, equals + 1);
            }
            return result;
        }
        if (output.find('\n', line) == std::string::npos)
            break;
    }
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
    std::string output = command("load " + name);
    if (output.find("successfully installed and loaded") == std::string::npos)
        throw FirmwareError(table.string() + ": acpiexec did not load it: " + output);
}

std::vector<DeviceNotify> AcpiExecSession::notifications(const std::string &output) {
    // Values below 0x80 (the driver's own codes among them) are what acpiexec calls a System Notify.
    static const Pattern notify(R"(Received a (?:Device|System) Notify on \[\w+\] (0x[0-9a-f]+) Value 0x([0-9A-Fa-f]+))");
    std::vector<DeviceNotify> found;
    for (const Match &match : notify.searchAll(output))
        found.push_back({match[1], static_cast<uint32_t>(std::stoul(match[2], nullptr, 16))});
    return found;
}

} // namespace sim
