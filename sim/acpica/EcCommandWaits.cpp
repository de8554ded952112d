#include "sim/acpica/EcCommandWaits.h"

#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlObjects.h"
#include "sim/acpica/AmlPath.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/process/AslCompiler.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

namespace sim {

namespace {

// The names that a Store before `before` writes: "Store (SOURCE, NAME)".
std::set<std::string> storedBefore(const std::string &code, size_t before) {
    std::set<std::string> stored;
    for (const StoreStatement &store : storesIn(code)) {
        if (store.at >= before)
            break;
        std::vector<std::string> names = namesIn(store.destination);
        if (names.size() == 1 && names.front() == store.destination)
            stored.insert(store.destination);
    }
    return stored;
}

} // namespace

std::vector<std::string> namesWaitedOn(const std::string &body) {
    std::string code = codeOf(body);
    // ASL 2.0's operators ("XFC1 = 0x03", "While ((XFC1 != Zero))") would hide every store and
    // every loop from the reading below: refuse them rather than find nothing.
    if (size_t at = code.find_first_of("=!<>+*%~|&["); at != std::string::npos) {
        size_t begin = code.rfind('\n', at) + 1, end = code.find('\n', at);
        throw FirmwareError("the disassembly is not in ASL 1.0, which the harness reads for wait loops: \"" +
                            trimmed(code.substr(begin, end == std::string::npos ? end : end - begin)) + "\"");
    }
    std::vector<std::string> waited;
    const std::string loop = "While (";
    for (size_t at = code.find(loop); at != std::string::npos; at = code.find(loop, at + 1)) {
        if (at > 0 && wordChar(code[at - 1]))
            continue;
        size_t open = code.find('{', at);
        size_t close = open == std::string::npos ? open : closingBracket(code, open);
        if (close == std::string::npos)
            break;
        std::set<std::string> stored = storedBefore(code, at);
        for (const std::string &name : namesIn(code.substr(at, close - at)))
            if (stored.count(name) && std::find(waited.begin(), waited.end(), name) == waited.end())
                waited.push_back(name);
    }
    return waited;
}

std::vector<std::string> namesCalled(const std::string &body) {
    std::string code = codeOf(body);
    std::vector<std::string> called;
    for (const std::string &name : namesIn(code)) {
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
            size_t after = code.find_first_not_of(' ', at + name.size());
            bool whole = (at == 0 || !wordChar(code[at - 1])) && (at + name.size() == code.size() || !wordChar(code[at + name.size()]));
            if (whole && after != std::string::npos && code[after] == '(') {
                if (std::find(called.begin(), called.end(), name) == called.end())
                    called.push_back(name);
                break;
            }
        }
    }
    return called;
}

EcCommandWaits::EcCommandWaits(AcpiExecSession &session, std::filesystem::path folder,
                               std::shared_ptr<TableAnswers> answers)
    : session_(session), folder_(std::move(folder)), answers_(std::move(answers)) {}

void EcCommandWaits::watch(const std::string &path) { explore(path, 0); }

// The notebook's namespace does not change once loaded (the harness adds names of its own only).
std::string EcCommandWaits::ask(const std::string &line) {
    {
        std::lock_guard lock(answers_->mutex);
        if (auto known = answers_->answers.find(line); known != answers_->answers.end())
            return known->second;
    }
    std::string answer = session_.command(line);
    std::lock_guard lock(answers_->mutex);
    return answers_->answers.emplace(line, answer).first->second;
}

Debugger EcCommandWaits::tableAnswers() {
    return [this](const std::string &line) { return ask(line); };
}

// Methods that call methods that wait: a few levels deep is what firmware does.
void EcCommandWaits::explore(const std::string &path, int depth) {
    constexpr int kCallDepth = 2;
    if (depth > kCallDepth || !explored_.insert(unpadded(path)).second)
        return;
    std::string body;
    std::vector<std::string> waited;
    try {
        std::optional<std::string> disassembly = acpiexec::readDisassembly(ask(acpiexec::disassemble(path)));
        // A method the tables lack waits on nothing: its evaluation reports it missing.
        if (!disassembly)
            return;
        body = *disassembly;
        waited = namesWaitedOn(body);
    } catch (const FirmwareError &error) {
        throw FirmwareError(path + ": " + error.what());
    }
    for (const std::string &name : waited)
        if (std::optional<acpiexec::NamespaceEntry> field = resolveName(tableAnswers(), name, path);
            field && field->type == "RegionField")
            watchField(*field);
    for (const std::string &name : namesCalled(body))
        if (std::optional<acpiexec::NamespaceEntry> method = resolveName(tableAnswers(), name, path);
            method && method->type == "Method")
            explore(method->path, depth + 1);
}

// A field wider than a byte waits on its first.
void EcCommandWaits::watchField(const acpiexec::NamespaceEntry &field) {
    std::optional<FieldPlace> place = placeOf(tableAnswers(), field);
    if (!place)
        return;
    const Region &region = place->region;
    uint64_t byte = place->bitOffset / 8;
    if (byte >= region.length)
        return;
    Region mirrored = mirrorOf(region, byte);
    uint64_t index = region.address + byte - mirrored.address;
    unsigned id = regionId(mirrored);
    if (id == 0 || !watched_.insert({id, index}).second || watches_.size() == MARVANE_CLOCK_WATCHES)
        return;
    VirtualClockFile &clock = session_.clock();
    clock.watches[watches_.size()].region = id;
    clock.watches[watches_.size()].index = static_cast<uint32_t>(index);
    watches_.push_back({registerOf(region, byte)});
    __atomic_store_n(&clock.watchCount, static_cast<uint32_t>(watches_.size()), __ATOMIC_RELEASE);
}

// A region larger than the clock looks for is mirrored in part, the 256 bytes around the byte.
EcCommandWaits::Region EcCommandWaits::mirrorOf(const Region &region, uint64_t byte) {
    if (region.length <= MARVANE_CLOCK_LARGEST_REGION)
        return region;
    uint64_t start = std::min(byte & ~uint64_t{0xff}, region.length - 0x100);
    return {region.space, region.address + start, 0x100};
}

// The clock finds the region's memory by a pattern that a method of the harness writes into it
// (keeping what it held), and then looks for at its pause.
unsigned EcCommandWaits::regionId(const Region &mirrored) {
    if (auto known = regions_.find(mirrored); known != regions_.end())
        return known->second;
    // The address spaces that acpiexec emulates as plain memory.
    static const std::map<unsigned, std::string> spaces{{0, "SystemMemory"}, {1, "SystemIO"}, {3, "EmbeddedControl"}};
    unsigned id = static_cast<unsigned>(regions_.size() + 1);
    if (id > MARVANE_CLOCK_REGIONS || !spaces.count(mirrored.space))
        return 0;
    // MFRn, the region; MFBn, all of it; MFMn, the method.
    const std::string n = std::to_string(id), space = "MFR" + n, bytes = "MFB" + n, name = "MFM" + n;
    std::ostringstream asl;
    asl << std::hex << std::uppercase << "DefinitionBlock (\"\", \"SSDT\", 2, \"MARVAN\", \"ECFIND\", 1)\n{\n"
        << "    OperationRegion (" << space << ", " << spaces.at(mirrored.space) << ", 0x"
        << mirrored.address << ", 0x" << mirrored.length << ")\n"
        << "    Field (" << space << ", ByteAcc, NoLock, Preserve) { " << bytes << ", 0x" << mirrored.length * 8
        << " }\n"
        << "    Method (\\" << name << ", 0, Serialized)\n    {\n"
        << "        Local0 = " << bytes << "\n"
        << "        Local1 = Buffer (0x" << mirrored.length << ") {}\n"
        << "        Local2 = Zero\n"
        << "        While ((Local2 < 0x" << mirrored.length << "))\n        {\n"
        << "            Local1 [Local2] = ((((Local2 * 0xA7) + ((Local2 >> 0x08) * 0x1D)) + 0x3B) & 0xFF)\n"
        << "            Local2++\n        }\n"
        << "        " << bytes << " = Local1\n"
        << "        Local1 = Zero\n"
        << "        Sleep (One)\n"
        << "        " << bytes << " = Local0\n    }\n}\n";
    session_.load(compileAsl(asl.str(), folder_, "ecfind-" + n));
    VirtualClockFile &clock = session_.clock();
    clock.findLength = static_cast<uint32_t>(mirrored.length);
    clock.found = 0;
    __atomic_store_n(&clock.findRegion, id, __ATOMIC_RELEASE);
    AmlResult found = session_.execute("\\" + name);
    session_.uncount(found);
    __atomic_store_n(&clock.findRegion, 0u, __ATOMIC_RELEASE);
    regions_[mirrored] = clock.found && found.kind != AmlResult::Kind::Failed ? id : 0;
    return regions_[mirrored];
}

int EcCommandWaits::registerOf(const Region &region, uint64_t byte) {
    constexpr unsigned kSystemMemory = 0, kEmbeddedControl = 3;
    uint64_t at = region.address + byte;
    if (region.space == kEmbeddedControl)
        return at < 0x100 ? static_cast<int>(at) : -1;
    if (region.space != kSystemMemory)
        return -1;
    if (!windowKnown_) {
        if (std::optional<acpiexec::Region> window = acpiexec::readRegion(session_.command(acpiexec::dump("\\MVWR"))))
            window_ = window->address;
        windowKnown_ = true;
    }
    return window_ && at >= *window_ && at - *window_ < 0x100 ? static_cast<int>(at - *window_) : -1;
}

std::vector<TakenCommand> EcCommandWaits::taken() {
    VirtualClockFile &clock = session_.clock();
    uint32_t count = std::min<uint32_t>(__atomic_load_n(&clock.takenCount, __ATOMIC_ACQUIRE), MARVANE_CLOCK_TAKEN);
    std::vector<TakenCommand> commands;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t watch = clock.taken[i].watch;
        if (watch < watches_.size() && watches_[watch].reg >= 0)
            commands.push_back({static_cast<uint8_t>(watches_[watch].reg), static_cast<uint8_t>(clock.taken[i].value)});
    }
    __atomic_store_n(&clock.takenCount, 0u, __ATOMIC_RELEASE);
    return commands;
}

} // namespace sim
