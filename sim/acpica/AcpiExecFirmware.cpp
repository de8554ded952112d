#include "sim/acpica/AcpiExecFirmware.h"

#include "core/PanelAndAdapter.h"
#include "ec/VpcMethods.h"
#include "sim/acpica/AmlNames.h"
#include "sim/acpica/AmlObjects.h"
#include "sim/acpica/AmlPath.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareTables.h"
#include "sim/acpica/OsiTables.h"
#include "sim/acpica/RepairedNames.h"
#include "sim/firmware/EmbeddedController.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/ChildProcess.h"
#include "sim/text/Hex.h"
#include "sim/text/Joined.h"

#include <host/Contexts.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

// How the notebook's EC memory and the EC model are kept one.
//
// The model's 256 registers are the EC's memory: register r is the byte at offset r of the
// EmbeddedControl address space, and of the SystemMemory window that some notebooks map the
// same memory into (found as the region that holds a mailbox field; offset 0 of the window is
// EC byte 0). acpiexec emulates both as plain memory that nobody answers, so:
// - Model to AML, before every evaluation: each register that differs from what the memory
//   holds is written into it, so GBMD, _CFG and the rest read the model's state (battery
//   flags, device presence, what the model did for the last transaction).
// - AML to model, after every evaluation: each byte the AML changed (SBMC's and SALS's
//   writes) is handed to the model as a change the notebook made (pins hold against it).
// - The two mailbox bytes take neither way: they are the VPC mailbox, not registers. Before
//   VPCR(slot) the harness asks the model for the slot and stores the answer in that slot's
//   field, so the notebook's VPCR reads it; around VPCW(slot, value) it stores a value other
//   than the one written into the field, and when the field holds the written value
//   afterwards, the AML did write it (a notebook's "EC available" gate may skip it) and the
//   write goes to the model's slot. The model then owns the transaction.
// At the start, the bytes that the tables' initialisation wrote go to the model. Between
// evaluations the model is the truth: the simulator may change its registers freely.

namespace sim {

namespace {

constexpr const char *kVpcHardwareId = "VPC2004";
// "PNP0C09", the ACPI embedded controller, as EisaId encodes it.
constexpr uint64_t kEcHardwareId = 0x090CD041;
constexpr unsigned kEcSize = 256;
// Address space ids as ACPI numbers them.
constexpr unsigned kSystemMemory = 0;
constexpr unsigned kEmbeddedControl = 3;
// Room for (offset, value) pairs on one command line, besides the command itself.
constexpr size_t kPairsPerLine = 100;

// ACPI pads short name segments with '_' ("CFG" is "CFG_").
std::string nameSegment(const std::string &name) {
    std::string segment = name;
    if (segment.size() < 4)
        segment.append(4 - segment.size(), '_');
    return segment;
}

uint64_t littleEndian(const std::vector<uint8_t> &bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

AcpiExecFirmware::AcpiExecFirmware(const std::filesystem::path &dump, EmbeddedController &ec, OsiAnswers osi)
    : ec_(&ec), scratch_(std::in_place), folder_(scratch_->path()), osi_(osi),
      tables_(tablesAnsweringOsi(osi, firmwareTables(dump, folder_), folder_)),
      session_(std::make_unique<AcpiExecSession>(tables_, folder_)), waits_(*session_, folder_) {
    // The twin's interpreter starts now, beside this one: a probe of the EC queries follows
    // most starts, and the two loads take as long as one on a machine with a core to spare.
    // Until twin() takes it, it is only loading its tables, and then waits for a command.
    spareTwin_ = startTwinSession();
    discover();
}

AcpiExecFirmware::AcpiExecFirmware(const std::filesystem::path &dump, OsiAnswers osi)
    : AcpiExecFirmware(dump, ownEc_, osi) {}

AcpiExecFirmware::AcpiExecFirmware(std::vector<std::filesystem::path> tables, std::shared_ptr<TableAnswers> answers,
                                   std::unique_ptr<AcpiExecSession> session, std::filesystem::path folder,
                                   const AcpiExecFirmware &original)
    : ec_(&ownEc_), original_(&original), folder_(std::move(folder)), osi_(original.osi_), tables_(std::move(tables)),
      session_(std::move(session)),
      waits_(*session_, folder_, std::move(answers)), notebookTime_(false) {
    discover();
}

// In a folder of its own inside this one's, which it must not outlive: no more temporary
// folders to remove at exit than before.
AcpiExecFirmware::TwinSession AcpiExecFirmware::startTwinSession() const {
    TwinSession twin;
    twin.folder = folder_ / ("twin-" + std::to_string(twinsStarted_++));
    std::error_code error;
    if (!std::filesystem::create_directory(twin.folder, error))
        throw FirmwareError("cannot create a folder for the second interpreter in " + folder_.string() + ": " +
                            (error ? error.message() : "it exists"));
    twin.session = std::make_unique<AcpiExecSession>(tables_, twin.folder);
    return twin;
}

std::unique_ptr<AcpiExecFirmware> AcpiExecFirmware::twin() const {
    TwinSession started;
    {
        std::lock_guard lock(twinMutex_);
        started = spareTwin_.session ? std::move(spareTwin_) : startTwinSession();
        spareTwin_ = {};
    }
    return std::unique_ptr<AcpiExecFirmware>(new AcpiExecFirmware(tables_, waits_.tableAnswers(),
                                                                  std::move(started.session), started.folder, *this));
}

AcpiExecFirmware::~AcpiExecFirmware() = default;

void AcpiExecFirmware::bind(EmbeddedController &ec) {
    std::lock_guard lock(mutex_);
    ec_ = &ec;
    ecImage_.fill(0);
    windowImage_.fill(0);
    pull(initialMemory_);
    memoryStale_ = true;
}

void AcpiExecFirmware::discover() {
    std::vector<std::string> vpcDevices;
    for (const acpiexec::NamespaceEntry &hid : acpiexec::readFound(session_->command(acpiexec::find("_HID")))) {
        const std::string device = parentOf(hid.path);
        if (hid.type == "String" && hid.string == kVpcHardwareId)
            vpcDevices.push_back(device);
        else if (hid.type == "String" && hid.string == kAcAdapterHardwareId)
            acAdapters_.push_back(device);
        else if (hid.type == "Integer" && hid.integer == kEcHardwareId)
            ecDevices_.push_back(device);
    }
    if (vpcDevices.empty())
        throw FirmwareError(std::string("the tables have no VPC device (_HID \"") + kVpcHardwareId + "\")");

    // The EC's _REG is not run by acpiexec; without it, methods gated by an "EC available"
    // flag do nothing. Its status is not ours to judge (a _REG that trips over an OS-type
    // table may still have set the flag, which it does first).
    for (const std::string &ecDevice : ecDevices_)
        session_->execute(child(ecDevice, "_REG"), "0x3 0x1");
    chooseDevice(vpcDevices);

    // Level 0 of the device's subtree: its own objects.
    for (const acpiexec::NamespaceEntry &object : acpiexec::readNamespace(session_->command(acpiexec::listNamespace(devicePath_))).entries)
        if (object.level == 0)
            objects_.emplace_back(object.path, object.type);

    std::string window;
    command_ = findMailboxField("VCMD", window);
    data_ = findMailboxField("VDAT", window);
    if (command_.inAml != data_.inAml)
        throw FirmwareError("the VPC device " + devicePath_ + " keeps one mailbox slot in EC memory and one in its AML");
    if (!window.empty())
        ecWindow_ = std::stoull(window, nullptr, 16);
    loadHarnessTable(window);
    // What the tables' initialisation paused for lies before the notebook's time begins.
    session_->takePausedMicros();
}

// As the OS publishes devices: only one whose _STA says present (bit 0; a device without
// _STA is), so only such a one gets the driver. Of several, the simulator runs the driver on
// the first in namespace order, and says so.
void AcpiExecFirmware::chooseDevice(const std::vector<std::string> &devices) {
    std::vector<std::string> present, absent;
    for (const std::string &device : devices) {
        AmlResult status = session_->execute(device + "._STA");
        bool isPresent = status.kind != AmlResult::Kind::Integer || (status.integer & 1);
        if (isPresent)
            present.push_back(device);
        else
            absent.push_back(device + " (its _STA answers " + hex(status.integer) + ")");
    }
    if (present.empty())
        throw FirmwareError((absent.size() == 1 ? "the VPC device " : "no VPC device is present: ") +
                            joined(absent, ", ") + (absent.size() == 1 ? " is not present" : "") +
                            ", so the OS publishes no device for the driver, which does not load");
    devicePath_ = present.front();
    if (devices.size() == 1)
        return;
    present.erase(present.begin());
    deviceChoice_ = "of the tables' " + std::to_string(devices.size()) + " VPC devices, the driver runs on " +
                    devicePath_ + ", the first present one in namespace order";
    if (!present.empty())
        deviceChoice_ += "; present too, where a Mac would start a driver of its own: " + joined(present, ", ");
    if (!absent.empty())
        deviceChoice_ += "; not present: " + joined(absent, ", ");
}

// The notebook's VPCR/VPCW reach the mailbox through objects named VCMD and VDAT, resolved
// from the device's scope upward as AML resolves names: fields of EC memory, or, on notebooks
// whose AML plays the mailbox itself (it hands each command to a method of its own), plain
// integers.
AcpiExecFirmware::MailboxField AcpiExecFirmware::findMailboxField(const std::string &name, std::string &window) {
    Debugger ask = [this](const std::string &line) { return session_->command(line); };
    std::optional<acpiexec::NamespaceEntry> field = resolveName(ask, name, devicePath_);
    if (!field || (field->type != "RegionField" && field->type != "Integer"))
        throw FirmwareError("the VPC device " + devicePath_ + " has no mailbox field " + name + " in reach");
    if (field->type == "Integer")
        return {field->path, 0, true};
    std::optional<FieldPlace> place = placeOf(ask, *field);
    if (!place)
        throw FirmwareError("cannot find the region " + field->region + " of the mailbox field " + field->path);
    unsigned spaceId = place->region.space;
    uint64_t base = place->region.address;
    uint64_t offset = place->bitOffset / 8;
    if (spaceId == kEmbeddedControl)
        offset += base;
    else if (spaceId == kSystemMemory)
        window = window.empty() ? hex(base) : window;
    else
        throw FirmwareError("the mailbox field " + field->path + " lies in address space " + std::to_string(spaceId) +
                            ", which the harness cannot bridge");
    if (spaceId == kSystemMemory && window != hex(base))
        throw FirmwareError("the mailbox fields lie in two memory windows");
    if (offset >= kEcSize)
        throw FirmwareError("the mailbox field " + field->path + " lies beyond the EC's 256 bytes");
    return {field->path, static_cast<unsigned>(offset), false};
}

// The harness's own table: fields over all of EC memory (and its window), and wrappers that
// run the notebook's VPCR/VPCW with the mailbox bridged and the memory synchronised, in one
// debugger command each.
void AcpiExecFirmware::loadHarnessTable(const std::string &window) {
    RepairedNames repaired;
    const std::string vpc = repaired.inAsl(devicePath_);
    const std::string memory = ecWindow_.has_value() ? "Concatenate (MVEB, MVWB)" : "MVEB";
    std::ostringstream asl;
    asl << "DefinitionBlock (\"\", \"SSDT\", 2, \"MARVAN\", \"HARNESS\", 1)\n{\n";
    if (!command_.inAml)
        asl << "    External (" << vpc << ", DeviceObj)\n"
            << "    External (" << vpc << ".VPCR, MethodObj)\n"
            << "    External (" << vpc << ".VPCW, MethodObj)\n"
            << "    External (" << repaired.inAsl(command_.path) << ", FieldUnitObj)\n"
            << "    External (" << repaired.inAsl(data_.path) << ", FieldUnitObj)\n";
    asl << "    OperationRegion (MVER, EmbeddedControl, Zero, 0x100)\n"
        << "    Field (MVER, ByteAcc, NoLock, Preserve) { MVEB, 2048 }\n";
    if (ecWindow_.has_value())
        asl << "    OperationRegion (MVWR, SystemMemory, " << window << ", 0x100)\n"
            << "    Field (MVWR, ByteAcc, NoLock, Preserve) { MVWB, 2048 }\n";
    // Arg0: (offset, value) byte pairs; an odd single byte when there are none.
    asl << "    Method (MVPU, 1, Serialized)\n    {\n"
        << "        Local0 = MVEB\n" << (ecWindow_.has_value() ? "        Local3 = MVWB\n" : "")
        << "        Local1 = Zero\n"
        << "        While (((Local1 + One) < SizeOf (Arg0)))\n        {\n"
        << "            Local2 = DerefOf (Arg0 [Local1])\n"
        << "            Local0 [Local2] = DerefOf (Arg0 [(Local1 + One)])\n"
        << (ecWindow_.has_value() ? "            Local3 [Local2] = DerefOf (Arg0 [(Local1 + One)])\n" : "")
        << "            Local1 += 0x02\n        }\n"
        << "        MVEB = Local0\n" << (ecWindow_.has_value() ? "        MVWB = Local3\n" : "")
        << "        MVLS = " << memory << "\n    }\n"
        // The memory, or one byte when it holds what the harness saw last: most evaluations
        // change nothing, and the answer's text is most of an evaluation's cost.
        << "    Name (MVLS, Buffer (" << hex(memorySize()) << ") {})\n"
        << "    Method (MVPL, 0, Serialized)\n    {\n"
        << "        Local0 = " << memory << "\n"
        << "        If ((Local0 == MVLS)) { Return (Buffer (One) { Zero }) }\n"
        << "        MVLS = Local0\n"
        << "        Return (Local0)\n    }\n"
        // Arg0 address, Arg1 mask, Arg2 the bits: memory that no harness field covers.
        << "    Method (MVSM, 3, Serialized)\n    {\n"
        << "        OperationRegion (MVSR, SystemMemory, Arg0, One)\n"
        << "        Field (MVSR, ByteAcc, NoLock, Preserve) { MVSB, 8 }\n"
        << "        MVSB = ((MVSB & ~Arg1) | (Arg2 & Arg1))\n    }\n";
    if (command_.inAml) {
        asl << "}\n";
    } else {
        // In the device's scope, where the slots' names resolve as they do from it (see
        // findMailboxField), and a name that ACPICA repaired, which its interpreter does not
        // take as a field's operand, is written only in Scope and External.
        const std::string commandSlot = lastSegment(command_.path), dataSlot = lastSegment(data_.path);
        asl << "    Scope (" << vpc << ")\n    {\n"
        // Arg0 slot, Arg1 the model's answer for it, Arg2 pairs.
        << "        Method (MVRD, 3, Serialized)\n        {\n"
        << "            \\MVPU (Arg2)\n"
        << "            If ((Arg0 == One)) { " << commandSlot << " = Arg1 } Else { " << dataSlot << " = Arg1 }\n"
        << "            Local0 = VPCR (Arg0)\n"
        // A String or a Buffer is no integer: the memory alone says so.
        << "            If ((ObjectType (Local0) != One)) { Return (\\MVPL ()) }\n"
        << "            Return (Concatenate (\\MVPL (), ToBuffer (Local0)))\n        }\n"
        // Arg0 slot, Arg1 value, Arg2 a value other than Arg1's low byte, Arg3 pairs.
        << "        Method (MVWT, 4, Serialized)\n        {\n"
        << "            \\MVPU (Arg3)\n"
        << "            If ((Arg0 == One)) { " << commandSlot << " = Arg2 } Else { " << dataSlot << " = Arg2 }\n"
        << "            VPCW (Arg0, Arg1)\n"
        << "            If ((Arg0 == One)) { Local0 = " << commandSlot << " } Else { Local0 = " << dataSlot << " }\n"
        << "            Return (Concatenate (\\MVPL (), ToBuffer (Local0)))\n        }\n    }\n}\n";
    }

    // A twin's table is most often its original's, byte for byte: iasl's run is spared.
    harnessAsl_ = asl.str();
    if (original_ && original_->harnessAsl_ == harnessAsl_) {
        harnessTable_ = folder_ / original_->harnessTable_.filename();
        std::error_code error;
        if (!std::filesystem::copy_file(original_->harnessTable_, harnessTable_, error))
            throw FirmwareError("cannot copy the harness's table into " + folder_.string() + ": " + error.message());
    } else {
        harnessTable_ = compileAsl(harnessAsl_, folder_, "harness");
        repaired.restore(harnessTable_);
    }
    session_->load(harnessTable_);
    // acpiexec starts EC memory as zeros, so what differs now is what the tables' _INI and
    // _REG wrote (OS flags, for one); the model takes it as the notebook's own change.
    initialMemory_ = session_->execute("\\MVPL").bytes;
    if (initialMemory_.size() == 1)
        initialMemory_.assign(memorySize(), 0);
    pull(initialMemory_);
}

std::vector<std::string> AcpiExecFirmware::presentMethods() const {
    std::vector<std::string> methods;
    for (const auto &[name, type] : objects_)
        if (type == "Method")
            methods.push_back(name);
    return methods;
}

bool AcpiExecFirmware::hasObject(const std::string &name) {
    std::string segment = nameSegment(name);
    for (const auto &entry : objects_)
        if (entry.first == segment)
            return true;
    return false;
}

// The registers that the memory does not hold yet, as "(0a10...)" pairs; lines beyond one
// command's room are pushed first. Afterwards the images hold what the memory holds.
std::string AcpiExecFirmware::pushArgument() {
    std::vector<std::string> lines(1);
    size_t pairs = 0;
    for (unsigned r = 0; r < kEcSize; ++r) {
        if (!command_.inAml && (r == command_.ecOffset || r == data_.ecOffset))
            continue;
        uint8_t value = ec_->reg(static_cast<uint8_t>(r));
        if (!memoryStale_ && value == ecImage_[r] && (!ecWindow_.has_value() || value == windowImage_[r]))
            continue;
        if (pairs == kPairsPerLine) {
            lines.emplace_back();
            pairs = 0;
        }
        char text[5];
        std::snprintf(text, sizeof text, "%02x%02x", r, value);
        lines.back() += text;
        ++pairs;
        ecImage_[r] = windowImage_[r] = value;
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (session_->execute("\\MVPU", "(" + lines[i] + ")").kind == AmlResult::Kind::Failed)
            throw FirmwareError("the harness could not write the EC memory");
    memoryStale_ = false;
    return "(" + (lines.back().empty() ? std::string("00") : lines.back()) + ")";
}

size_t AcpiExecFirmware::memorySize() const { return kEcSize * (ecWindow_.has_value() ? 2 : 1); }

void AcpiExecFirmware::pull(const std::vector<uint8_t> &memory) {
    if (memory.size() == 1)
        return; // as the harness saw it last
    if (memory.size() != memorySize())
        throw FirmwareError("the harness read " + std::to_string(memory.size()) + " bytes of EC memory");
    for (unsigned r = 0; r < kEcSize; ++r) {
        uint8_t viaEc = memory[r];
        uint8_t viaWindow = ecWindow_.has_value() ? memory[kEcSize + r] : viaEc;
        if (command_.inAml || (r != command_.ecOffset && r != data_.ecOffset)) {
            if (viaEc != ecImage_[r])
                ec_->change(static_cast<uint8_t>(r), viaEc);
            else if (viaWindow != windowImage_[r])
                ec_->change(static_cast<uint8_t>(r), viaWindow);
        }
        ecImage_[r] = viaEc;
        windowImage_[r] = viaWindow;
    }
}

AmlResult AcpiExecFirmware::runMailbox(const std::string &method, const std::string &arguments) {
    AmlResult answer = session_->execute(method, arguments);
    if (answer.kind != AmlResult::Kind::Buffer)
        return answer;
    // The memory, then the integer: 8 bytes, or 4 where the DSDT's revision makes integers
    // 32 bits wide; the memory alone where the method answered no integer.
    size_t size = answer.bytes.size();
    size_t memory = size <= 9 ? 1 : memorySize();
    bool integer = size == memory + 4 || size == memory + 8;
    if (!integer && size != memory)
        throw FirmwareError("the harness got an answer of " + std::to_string(size) + " bytes from " + method);
    pull(std::vector<uint8_t>(answer.bytes.begin(), answer.bytes.begin() + static_cast<std::ptrdiff_t>(memory)));
    answerWaits();
    if (!integer) {
        answer.kind = AmlResult::Kind::Other;
        return answer;
    }
    answer.bytes.erase(answer.bytes.begin(), answer.bytes.begin() + static_cast<std::ptrdiff_t>(memory));
    answer.integer = littleEndian(answer.bytes);
    return answer;
}

void AcpiExecFirmware::answerWaits() {
    for (const TakenCommand &command : waits_.taken()) {
        ec_->change(command.reg, command.value);
        ec_->change(command.reg, 0);
    }
}

std::string AcpiExecFirmware::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

namespace {

std::vector<uint64_t> argumentValues(const std::vector<host::AcpiArgument> &args) {
    std::vector<uint64_t> values;
    for (const host::AcpiArgument &arg : args)
        values.push_back(arg.bits >= 64 ? arg.value : arg.value & ((uint64_t{1} << arg.bits) - 1));
    return values;
}

} // namespace

int AcpiExecFirmware::evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args,
                               uint64_t &result) {
    std::string segment = nameSegment(name);
    if (!hasObject(segment))
        return host::kAcpiNotFound;
    std::vector<uint64_t> values = argumentValues(args);
    int status = host::kAcpiError;
    inSession([&] { status = evaluateInSession(segment, values, result); });
    return status;
}

int AcpiExecFirmware::evaluateAt(const std::string &path, const std::vector<host::AcpiArgument> &args,
                                 uint64_t &result) {
    std::vector<uint64_t> values = argumentValues(args);
    int status = host::kAcpiError;
    inSession([&] { status = evaluateMethod(path, values, result); });
    return status;
}

void AcpiExecFirmware::inSession(const std::function<void()> &work) {
    uint64_t pausedMicros = 0;
    {
        std::lock_guard lock(mutex_);
        if (!failure_.empty())
            return;
        try {
            work();
        } catch (const FirmwareError &error) {
            failure_ = error.what();
        }
        pausedMicros = session_->takePausedMicros();
    }
    // The AML's Sleep and Stall are the notebook's time; other contexts run meanwhile, so
    // the lock is not held.
    if (pausedMicros && notebookTime_)
        host::advance(pausedMicros);
}

int AcpiExecFirmware::evaluateInSession(const std::string &segment, const std::vector<uint64_t> &values,
                                        uint64_t &result) {
    if (command_.inAml)
        return evaluateMethod(devicePath_ + "." + segment, values, result);
    if (segment == kVpcReadMethod && values.size() == 1) {
        unsigned slot = static_cast<unsigned>(values[0]);
        uint8_t answer = static_cast<uint8_t>(ec_->readSlot(slot));
        waits_.watch(devicePath_ + ".VPCR");
        AmlResult read = runMailbox(child(devicePath_, "MVRD"), hex(values[0]) + " " + hex(answer) + " " + pushArgument());
        if (read.kind == AmlResult::Kind::Failed)
            return host::kAcpiError;
        // The kernel's integer evaluation refuses a String or a Buffer.
        if (read.kind != AmlResult::Kind::Buffer)
            return host::kAcpiNotAnInteger;
        result = read.integer;
        return host::kAcpiSuccess;
    }
    if (segment == kVpcWriteMethod && values.size() == 2) {
        uint8_t written = static_cast<uint8_t>(values[1]);
        waits_.watch(devicePath_ + ".VPCW");
        AmlResult write = runMailbox(child(devicePath_, "MVWT"), hex(values[0]) + " " + hex(values[1]) + " " +
                                                   hex(written ^ 0xffu) + " " + pushArgument());
        if (write.kind == AmlResult::Kind::Failed)
            return host::kAcpiError;
        if (write.integer == written)
            ec_->writeSlot(static_cast<unsigned>(values[0]), written);
        result = 0;
        return host::kAcpiSuccess;
    }
    return evaluateMethod(devicePath_ + "." + segment, values, result);
}

AcpiExecFirmware::SynchronisedRun AcpiExecFirmware::runSynchronised(const std::string &path, const std::string &arguments) {
    std::string push = pushArgument();
    if (push != "(00)" && session_->execute("\\MVPU", push).kind == AmlResult::Kind::Failed)
        throw FirmwareError("the harness could not write the EC memory");
    waits_.watch(path);
    SynchronisedRun run{session_->execute(path, arguments), false};
    // A Notify's thread may print once the next command has begun.
    AmlResult memory = session_->execute("\\MVPL");
    run.changedEcMemory = memory.bytes.size() != 1;
    pull(memory.bytes);
    answerWaits();
    run.answer.notified.insert(run.answer.notified.end(), memory.notified.begin(), memory.notified.end());
    return run;
}

int AcpiExecFirmware::evaluateMethod(const std::string &path, const std::vector<uint64_t> &values,
                                     uint64_t &result) {
    std::string arguments;
    for (uint64_t value : values)
        arguments += (arguments.empty() ? "" : " ") + hex(value);
    SynchronisedRun run = runSynchronised(path, arguments);
    const AmlResult &answer = run.answer;
    if (answer.kind == AmlResult::Kind::Failed)
        return host::kAcpiError;
    if (answer.kind == AmlResult::Kind::Nothing && parentOf(path) == devicePath_) {
        std::string segment = lastSegment(path);
        noValue_[segment] = noValue_[segment] || run.changedEcMemory;
    }
    // The kernel's integer evaluation refuses a method that returns nothing or no integer.
    if (answer.kind != AmlResult::Kind::Integer)
        return host::kAcpiNotAnInteger;
    result = answer.integer;
    return host::kAcpiSuccess;
}

std::map<std::string, bool> AcpiExecFirmware::methodsWithoutValue() const {
    std::lock_guard lock(mutex_);
    return noValue_;
}

std::vector<EcQuery> AcpiExecFirmware::queryMethods() {
    std::lock_guard lock(mutex_);
    std::map<unsigned, const acpiexec::LoadedTable *> owners;
    std::vector<acpiexec::LoadedTable> tables = acpiexec::readTables(session_->command(acpiexec::tables()));
    for (const acpiexec::LoadedTable &table : tables)
        owners[table.owner] = &table;
    // Level 0 of the EC's subtree, with the table that owns each.
    auto isQuery = [](const std::string &name) {
        return name.size() == 4 && name.compare(0, 2, "_Q") == 0 && std::isxdigit(static_cast<unsigned char>(name[2])) &&
               std::isxdigit(static_cast<unsigned char>(name[3]));
    };
    std::vector<EcQuery> queries;
    for (const std::string &ecDevice : ecDevices_) {
        for (const acpiexec::NamespaceEntry &object :
             acpiexec::readNamespace(session_->command(acpiexec::listNamespace(ecDevice, 1))).entries) {
            if (object.level != 0 || object.type != "Method" || !isQuery(object.path))
                continue;
            EcQuery found;
            found.path = child(ecDevice, object.path);
            if (auto owner = owners.find(object.owner); owner != owners.end()) {
                found.tableSignature = owner->second->signature;
                found.tableOemId = owner->second->oemTableId;
            }
            queries.push_back(std::move(found));
        }
    }
    return queries;
}

QueryRun AcpiExecFirmware::runQuery(const std::string &path) {
    QueryRun run;
    inSession([&] {
        AmlResult answer = runSynchronised(path, {}).answer;
        run.failure = answer.kind == AmlResult::Kind::Failed ? answer.failure : "";
        for (const DeviceNotify &notify : answer.notified)
            run.notifications.push_back({pathOfNode(notify.node), notify.value});
        // acpiexec's Notify handlers run on threads of their own, so that the order in which
        // they print is not the AML's: an order of its own keeps runs repeatable.
        std::sort(run.notifications.begin(), run.notifications.end(),
                  [](const DeviceNotification &a, const DeviceNotification &b) {
                      return std::tie(a.device, a.code) < std::tie(b.device, b.code);
                  });
    });
    return run;
}

void AcpiExecFirmware::changeMemoryBits(uint64_t address, uint8_t mask, bool on) {
    inSession([&] {
        if (session_->execute("\\MVSM", hex(address) + " " + hex(mask) + " " + hex(on ? mask : 0)).kind ==
            AmlResult::Kind::Failed)
            throw FirmwareError("the harness could not write the memory at " + hex(address));
    });
}

std::string AcpiExecFirmware::debuggerCommand(const std::string &line) {
    std::lock_guard lock(mutex_);
    // A method's body is the tables' alone, and most were read already for their waits.
    if (line.rfind(acpiexec::disassemble(""), 0) == 0)
        return waits_.ask(line);
    return session_->command(line);
}

std::string AcpiExecFirmware::pathOfNode(const std::string &node) {
    auto known = nodePaths_.find(node);
    if (known != nodePaths_.end())
        return known->second;
    std::string path = acpiexec::readPathname(session_->command(acpiexec::dump(node)));
    return nodePaths_[node] = path.empty() ? node : path;
}

} // namespace sim
