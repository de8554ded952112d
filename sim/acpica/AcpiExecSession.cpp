#include "sim/acpica/AcpiExecSession.h"

#include "sim/acpica/FirmwareError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
// Generous: pauses cost no real time, and a loop that waits without pausing ends after a
// million clock reads.
constexpr auto kCommandLimit = std::chrono::seconds(20);
constexpr size_t kLineLimit = 511;

// The prompt is sometimes followed by a stray line feed, printed by another of acpiexec's
// threads; it may also arrive at the start of the next answer.
size_t promptAt(const std::string &text) {
    size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos || end < 1 || text.compare(end - 1, 2, "- ") != 0)
        return std::string::npos;
    return end == 1 || text[end - 2] == '\n' ? end - 1 : std::string::npos;
}

bool atPrompt(const std::string &text) { return promptAt(text) != std::string::npos; }

std::vector<std::string> commandLine(const std::vector<std::filesystem::path> &tables) {
    // -to: an AML loop that waits for the EC would wait forever on emulated memory; on the
    // virtual clock it times out at its first pause (see the clock), and -da lets the method
    // go on after it, as after an EC that answered that poll. -vh names the exception, so
    // that any other one still fails the evaluation.
    // -dt: no allocation tracking, which costs time on every object.
    std::vector<std::string> argv{findTool("stdbuf", "coreutils").string(), "-o0",
                                  findTool("acpiexec", "acpica-tools").string(),
                                  "-to", "1", "-da", "-vh", "-dt"};
    for (const auto &table : tables)
        argv.push_back(table.string());
    return argv;
}

std::vector<uint8_t> hexDump(std::istream &lines) {
    static const std::regex row(R"(^\s*[0-9A-Fa-f]{4}:((?: [0-9A-Fa-f]{2})+))");
    std::vector<uint8_t> bytes;
    std::string line;
    std::smatch match;
    while (std::getline(lines, line) && std::regex_search(line, match, row)) {
        std::istringstream values(match[1]);
        unsigned value;
        while (values >> std::hex >> value)
            bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// A zeroed clock file of its own for one acpiexec.
std::filesystem::path newClockFile(const std::filesystem::path &scratch) {
    std::string pattern = (scratch / "clock-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw FirmwareError("cannot create acpiexec's clock file in " + scratch.string() + ": " + std::strerror(errno));
    int sized = ftruncate(fd, sizeof(VirtualClockFile));
    close(fd);
    if (sized != 0)
        throw FirmwareError("cannot size acpiexec's clock file: " + std::string(std::strerror(errno)));
    return pattern;
}

VirtualClockFile *mapClock(const std::filesystem::path &file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FirmwareError("cannot open acpiexec's clock file: " + std::string(std::strerror(errno)));
    void *map = mmap(nullptr, sizeof(VirtualClockFile), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        throw FirmwareError("cannot map acpiexec's clock file: " + std::string(std::strerror(errno)));
    return static_cast<VirtualClockFile *>(map);
}

std::vector<std::string> clockEnvironment(const std::filesystem::path &file) {
    return {"LD_PRELOAD=" MARVANE_ACPIEXEC_CLOCK, std::string(MARVANE_CLOCK_FILE_VARIABLE "=") + file.string()};
}

} // namespace

AcpiExecSession::AcpiExecSession(const std::vector<std::filesystem::path> &tables,
                                 const std::filesystem::path &scratch)
    : clockFile_(newClockFile(scratch)), clock_(mapClock(clockFile_)),
      process_(commandLine(tables), {}, "acpiexec", clockEnvironment(clockFile_)) {
    std::string banner = process_.readUntil(atPrompt, kStartLimit);
    static const std::regex loaded(R"(ACPI: (\d+) ACPI AML tables successfully acquired and loaded)");
    std::smatch match;
    if (!std::regex_search(banner, match, loaded) || std::stoul(match[1]) != tables.size()) {
        std::string count = match.empty() ? std::string("none") : match[1].str();
        throw FirmwareError("the tables do not load: acpiexec loaded " + count + " of " +
                            std::to_string(tables.size()));
    }
    // An "ex" of a plain object: all the time it takes is acpiexec's own.
    uint64_t before = pausedNs();
    command("ex \\_REV");
    pausePerExecuteNs_ = pausedNs() - before;
}

AcpiExecSession::~AcpiExecSession() {
    try {
        process_.write("q\n");
    } catch (const FirmwareError &) {
        // It has ended already.
    }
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
    process_.write(line + "\n");
    std::string output = process_.readUntil(atPrompt, kCommandLimit);
    output.resize(promptAt(output));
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
    result.pausedMicros = (paused > pausePerExecuteNs_ ? paused - pausePerExecuteNs_ : 0) / 1000;
    pausedMicros_ += result.pausedMicros;
    static const std::regex exception(R"(Exception (AE_\w+) during execution)");
    std::smatch match;
    for (std::sregex_iterator it(output.begin(), output.end(), exception), end; it != end; ++it) {
        // A wait for the EC that its first poll ended; any other exception is what the
        // kernel's interpreter would have ended the method with.
        if ((*it)[1] != "AE_AML_LOOP_TIMEOUT") {
            result.kind = AmlResult::Kind::Failed;
            result.failure = (*it)[1];
            return result;
        }
    }
    static const std::regex failed(R"(Evaluation of \S+ failed with status (\w+))");
    // The first "[Type]" line names the returned object; a package's elements come after it.
    static const std::regex type(R"(^\s*\[(\w+)\](?: = ([0-9A-Fa-f]+))?)");
    if (std::regex_search(output, match, failed)) {
        result.kind = AmlResult::Kind::Failed;
        result.failure = match[1];
        return result;
    }
    if (output.find("No object was returned from evaluation") != std::string::npos) {
        result.kind = AmlResult::Kind::Nothing;
        return result;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, match, type))
            continue;
        if (match[1] == "Integer" && match[2].matched) {
            result.kind = AmlResult::Kind::Integer;
            result.integer = std::stoull(match[2], nullptr, 16);
        } else if (match[1] == "Buffer") {
            result.kind = AmlResult::Kind::Buffer;
            result.bytes = hexDump(lines);
        }
        return result;
    }
    return result;
}

uint64_t AcpiExecSession::takePausedMicros() {
    uint64_t micros = pausedMicros_;
    pausedMicros_ = 0;
    return micros;
}

void AcpiExecSession::load(const std::filesystem::path &table) {
    std::string output = command("load " + table.string());
    if (output.find("successfully installed and loaded") == std::string::npos)
        throw FirmwareError(table.string() + ": acpiexec did not load it: " + output);
}

std::vector<DeviceNotify> AcpiExecSession::notifications(const std::string &output) {
    static const std::regex notify(R"(Received a Device Notify on \[\w+\] (0x[0-9a-f]+) Value 0x([0-9A-Fa-f]+))");
    std::vector<DeviceNotify> found;
    for (std::sregex_iterator it(output.begin(), output.end(), notify), end; it != end; ++it)
        found.push_back({(*it)[1], static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16))});
    return found;
}

} // namespace sim
