#include "sim/patch/AmlPathOffset.h"

#include <array>
#include <cstring>
#include <utility>

// OpenCore's AcpiFindEntryInMemory (Library/OcAcpiLib/AcpiParser.c). It is no AML parser in
// ACPI's sense: it switches on single bytes (an extended op's prefix is a term of its own, so
// its second byte is taken as the op, and a plain op of the same value is taken as that too),
// skips methods and processors whole, looks into scopes, devices and If/Else bodies, and
// counts a nesting level on every step that it gives back only where the step succeeds, so
// steps that fail inside an If use up its bound. The port keeps all of that, as the offset it
// finds must be OpenCore's; it differs only where OpenCore would read out of bounds (a failure
// here) or spin at its nesting bound in an If (given up here).

namespace sim {

namespace {

enum class Status { Found, NotFound, DeviceError, OutOfResources };

constexpr uint32_t kMaxNesting = 1024;
constexpr size_t kHeaderSize = 36;

// The opcodes as OpenCore's switch reads them, one byte each.
enum : uint8_t {
    kZeroOp = 0x00,
    kOneOp = 0x01,
    kAliasOp = 0x06,
    kNameOp = 0x08,
    kBytePrefix = 0x0a,
    kWordPrefix = 0x0b,
    kDwordPrefix = 0x0c,
    kStringPrefix = 0x0d,
    kQwordPrefix = 0x0e,
    kScopeOp = 0x10,
    kBufferOp = 0x11,
    kPackageOp = 0x12,
    kVarPackageOp = 0x13,
    kMethodOp = 0x14,
    kExternalOp = 0x15,
    kDualNamePrefix = 0x2e,
    kMultiNamePrefix = 0x2f,
    kExtOp = 0x5b,
    kRootChar = 0x5c,
    kParentPrefix = 0x5e,
    kArg0 = 0x68,
    kArg6 = 0x6e,
    kAddOp = 0x72,
    kSubtractOp = 0x74,
    kCreateDwordFieldOp = 0x8a,
    kCreateWordFieldOp = 0x8b,
    kCreateByteFieldOp = 0x8c,
    kCreateBitFieldOp = 0x8d,
    kCreateQwordFieldOp = 0x8f,
    kIfOp = 0xa0,
    kElseOp = 0xa1,
    kOnesOp = 0xff,
    // the second byte of an extended op
    kExtMutexOp = 0x01,
    kExtEventOp = 0x02,
    kExtCreateFieldOp = 0x13,
    kExtRegionOp = 0x80,
    kExtFieldOp = 0x81,
    kExtDeviceOp = 0x82,
    kExtProcessorOp = 0x83,
    kExtPowerResOp = 0x84,
    kExtThermalZoneOp = 0x85,
    kExtIndexFieldOp = 0x86,
    kExtBankFieldOp = 0x87,
};

using Segment = std::array<uint8_t, 4>;

// OpenCore's GetOpcodeArray and TranslateNameToOpcodes: segments upper-cased and padded with '_'.
std::string translatePath(std::string base, std::vector<Segment> *segments) {
    if (!base.empty() && base[0] == '\\')
        base.erase(0, 1);
    if (base.empty())
        return "it names no object";
    size_t start = 0;
    while (true) {
        size_t dot = base.find('.', start);
        std::string name = base.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (name.empty())
            return "it has an empty segment";
        if (name.size() > 4)
            return "its segment \"" + name + "\" is longer than 4 characters";
        Segment segment{'_', '_', '_', '_'};
        for (size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return "its segment \"" + name + "\" holds a character other than a letter, a digit or '_'";
            segment[i] = static_cast<uint8_t>(c);
        }
        if (segments)
            segments->push_back(segment);
        if (dot == std::string::npos)
            return "";
        start = dot + 1;
    }
}

// The context's steps, as OpenCore's CONTEXT_* macros take them.
#define ENTER()                                                                                                        \
    do {                                                                                                               \
        if (at_ >= end_)                                                                                               \
            return Status::DeviceError;                                                                                \
        if (++nesting_ > kMaxNesting)                                                                                  \
            return Status::OutOfResources;                                                                             \
    } while (0)
#define LEAVE() (--nesting_)
#define PEEK(bytes)                                                                                                    \
    do {                                                                                                               \
        if (at_ > end_ || end_ - at_ < static_cast<size_t>(bytes))                                                     \
            return Status::DeviceError;                                                                                \
    } while (0)
#define CONSUME(bytes)                                                                                                 \
    do {                                                                                                               \
        PEEK(bytes);                                                                                                   \
        at_ += (bytes);                                                                                                \
    } while (0)
#define ADVANCE()                                                                                                      \
    do {                                                                                                               \
        if (at_ >= end_ || end_ - at_ <= 1)                                                                            \
            return Status::DeviceError;                                                                                \
        ++at_;                                                                                                         \
    } while (0)
#define STEP(step)                                                                                                     \
    do {                                                                                                               \
        if ((step) != Status::NotFound)                                                                                \
            return Status::DeviceError;                                                                                \
    } while (0)

class Lookup {
public:
    Lookup(const std::vector<uint8_t> &table, std::vector<Segment> path, uint8_t occurrence)
        : t_(table), end_(table.size()), path_(std::move(path)), required_(occurrence) {}

    std::optional<size_t> run() {
        at_ = kHeaderSize;
        while (at_ < end_) {
            Status status = term();
            if (status == Status::Found)
                return result_;
            if (status != Status::NotFound)
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    // Whether the name segment at `name` is the path's segment `index` (none past its end).
    bool segmentIs(size_t name, size_t index) const {
        return index < path_.size() && std::memcmp(&t_[name], path_[index].data(), 4) == 0;
    }

    // Successful steps answer NotFound, as OpenCore's helpers answer EFI_SUCCESS.
    Status nameString(size_t *name = nullptr, size_t *segments = nullptr, bool *root = nullptr) {
        ENTER();
        if (root)
            *root = false;
        while (t_[at_] == kRootChar || t_[at_] == kParentPrefix) {
            if (t_[at_] == kRootChar && root)
                *root = true;
            ADVANCE();
        }
        size_t count = 0, first = 0;
        switch (t_[at_]) {
        case kZeroOp:
            at_ += 1;
            break;
        case kDualNamePrefix:
            ADVANCE();
            PEEK(8);
            count = 2, first = at_;
            at_ += 8;
            break;
        case kMultiNamePrefix: {
            ADVANCE();
            size_t n = t_[at_];
            PEEK(1 + n * 4);
            count = n, first = at_ + 1;
            at_ += 1 + n * 4;
            break;
        }
        default:
            PEEK(4);
            count = 1, first = at_;
            at_ += 4;
        }
        if (name)
            *name = first, *segments = count;
        LEAVE();
        return Status::NotFound;
    }

    Status packageLength(uint32_t *length) {
        ENTER();
        uint8_t lead = t_[at_];
        size_t extra = lead >> 6;
        CONSUME(1);
        if (extra > 0) {
            PEEK(extra);
            uint32_t total = 0;
            for (size_t i = 0; i < extra; ++i)
                total |= static_cast<uint32_t>(t_[at_ + i]) << (i * 8 + 4);
            *length = total | (lead & 0x0f);
            CONSUME(extra);
        } else {
            *length = lead;
        }
        LEAVE();
        return Status::NotFound;
    }

    // A constant of OpenCore's few kinds; `orName`: anything else is a name string.
    Status operand(bool orName) {
        switch (t_[at_]) {
        case kZeroOp:
        case kOneOp:
            CONSUME(1);
            break;
        case kBytePrefix:
            CONSUME(2);
            break;
        case kWordPrefix:
            CONSUME(3);
            break;
        case kDwordPrefix:
            CONSUME(5);
            break;
        case kQwordPrefix:
            CONSUME(9);
            break;
        default:
            if (orName)
                STEP(nameString());
        }
        return Status::NotFound;
    }

    // An OperationRegion's offset or length: a constant, Add or Subtract of two, or a name.
    Status regionOperand() {
        switch (t_[at_]) {
        case kZeroOp:
        case kOneOp:
        case kBytePrefix:
        case kWordPrefix:
        case kDwordPrefix:
        case kQwordPrefix:
            return operand(false);
        case kAddOp:
        case kSubtractOp:
            ADVANCE();
            STEP(operand(true));
            PEEK(1);
            STEP(operand(true));
            PEEK(1);
            [[fallthrough]];
        default:
            STEP(nameString());
        }
        return Status::NotFound;
    }

    Status alias() {
        ENTER();
        STEP(nameString());
        PEEK(1);
        STEP(nameString());
        LEAVE();
        return Status::NotFound;
    }

    Status scopeOrDevice() {
        ENTER();
        size_t start = at_, saved = current_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        if (end_ - start < length)
            return Status::DeviceError;
        size_t scopeEnd = start + length;
        PEEK(1);
        size_t name = 0, segments = 0;
        bool root = false;
        STEP(nameString(&name, &segments, &root));
        if (at_ > scopeEnd)
            return Status::DeviceError;
        if (root)
            current_ = 0;
        // A scope relative to the root inside another may match from the path's start.
        for (size_t i = 0; i < segments; ++i) {
            if (current_ == path_.size()) {
                current_ = 0;
                break;
            }
            if (!segmentIs(name + 4 * i, current_)) {
                current_ = 0;
                break;
            }
            ++current_;
        }
        if (current_ == path_.size()) {
            if (++found_ == required_) {
                result_ = start - 1;
                return Status::Found;
            }
            current_ = 0;
        }
        while (at_ < scopeEnd) {
            Status status = term();
            if (status != Status::NotFound)
                return status;
        }
        current_ = saved;
        LEAVE();
        return Status::NotFound;
    }

    Status name() {
        ENTER();
        STEP(nameString());
        PEEK(1);
        switch (t_[at_]) {
        case kBytePrefix:
            CONSUME(2);
            break;
        case kWordPrefix:
            CONSUME(3);
            break;
        case kDwordPrefix:
            CONSUME(5);
            break;
        case kQwordPrefix:
            CONSUME(9);
            break;
        case kStringPrefix:
            do {
                ADVANCE();
            } while (t_[at_] >= 0x01 && t_[at_] <= 0x7f);
            if (t_[at_] != kZeroOp)
                return Status::DeviceError;
            CONSUME(1);
            break;
        case kZeroOp:
        case kOneOp:
        case kOnesOp:
            CONSUME(1);
            break;
        case kExtOp:
            CONSUME(2);
            break;
        case kBufferOp:
        case kPackageOp:
        case kVarPackageOp: {
            ADVANCE();
            size_t start = at_;
            uint32_t length = 0;
            STEP(packageLength(&length));
            at_ = start;
            CONSUME(length);
            break;
        }
        default:
            return Status::DeviceError;
        }
        LEAVE();
        return Status::NotFound;
    }

    // Found where the field's two names are the path's last two segments, from where it stands.
    Status bankField() {
        ENTER();
        size_t start = at_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        if (end_ - start < length)
            return Status::DeviceError;
        size_t fieldEnd = start + length;
        PEEK(1);
        size_t name = 0, segments = 0;
        STEP(nameString(&name, &segments));
        if (at_ >= fieldEnd || segments != 1)
            return Status::DeviceError;
        if (!segmentIs(name, current_)) {
            at_ = fieldEnd;
            LEAVE();
            return Status::NotFound;
        }
        ++current_;
        PEEK(1);
        if (current_ == path_.size()) {
            // OpenCore's own FIXME: the region alone matching the path is passed over.
            --current_;
            STEP(nameString(&name, &segments));
            at_ = fieldEnd;
            LEAVE();
            return Status::NotFound;
        }
        STEP(nameString(&name, &segments));
        if (at_ > fieldEnd || segments != 1)
            return Status::DeviceError;
        if (!segmentIs(name, current_) || current_ + 1 != path_.size() || ++found_ != required_) {
            at_ = fieldEnd;
            --current_;
            LEAVE();
            return Status::NotFound;
        }
        result_ = start - 1;
        return Status::Found;
    }

    Status createField() {
        ENTER();
        size_t start = at_;
        bool sized = t_[at_ - 1] == kExtCreateFieldOp; // CreateField has a NumBits operand
        if (t_[at_] >= kArg0 && t_[at_] <= kArg6) {
            CONSUME(5);
            if (sized)
                CONSUME(4);
            PEEK(1);
            STEP(nameString());
            LEAVE();
            return Status::NotFound;
        }
        size_t name = 0, segments = 0;
        STEP(nameString(&name, &segments));
        if (segments != 1)
            return Status::DeviceError;
        bool matched = segmentIs(name, current_);
        PEEK(1);
        STEP(operand(false));
        if (sized)
            CONSUME(1);
        PEEK(1);
        STEP(nameString(&name, &segments));
        if (segments != 1)
            return Status::DeviceError;
        if (!matched) {
            LEAVE();
            return Status::NotFound;
        }
        ++current_;
        if (!segmentIs(name, current_)) {
            LEAVE();
            --current_;
            return Status::NotFound;
        }
        ++current_;
        if (current_ != path_.size() || ++found_ != required_) {
            LEAVE();
            current_ -= 2;
            return Status::NotFound;
        }
        result_ = start - 1;
        return Status::Found;
    }

    Status external() {
        ENTER();
        STEP(nameString());
        CONSUME(2);
        LEAVE();
        return Status::NotFound;
    }

    Status opRegion() {
        ENTER();
        STEP(nameString());
        ADVANCE(); // the region space
        STEP(regionOperand());
        PEEK(1);
        STEP(regionOperand());
        LEAVE();
        return Status::NotFound;
    }

    // PowerResource, Processor, ThermalZone: skipped whole, never looked into.
    Status skipPackage() {
        ENTER();
        size_t start = at_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        at_ = start;
        CONSUME(length);
        LEAVE();
        return Status::NotFound;
    }

    // Method and Field: found where their name string ends the path from where it stands.
    Status namedPackage() {
        ENTER();
        size_t start = at_, saved = current_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        if (end_ - start < length)
            return Status::DeviceError;
        size_t packageEnd = start + length;
        if (at_ >= packageEnd)
            return Status::DeviceError;
        size_t name = 0, segments = 0;
        STEP(nameString(&name, &segments));
        if (at_ > packageEnd)
            return Status::DeviceError;
        bool matches = true;
        for (size_t i = 0; matches && i < segments; ++i)
            if ((matches = segmentIs(name + 4 * i, current_)))
                ++current_;
        if (!matches || current_ != path_.size() || ++found_ != required_) {
            at_ = packageEnd;
            current_ = saved;
            LEAVE();
            return Status::NotFound;
        }
        result_ = start - 1;
        return Status::Found;
    }

    // A body of If or Else: a term that fails to parse is passed over a byte at a time.
    Status branchBody(size_t bodyEnd) {
        Status status = Status::NotFound;
        while (status != Status::Found && at_ < bodyEnd) {
            status = term();
            if (status == Status::DeviceError)
                at_ += 1;
            else if (status == Status::OutOfResources)
                break;
        }
        return status;
    }

    Status ifElse() {
        ENTER();
        size_t start = at_, saved = current_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        if (end_ - start < length)
            return Status::DeviceError;
        size_t ifEnd = start + length;
        Status status = branchBody(ifEnd);
        if (status == Status::DeviceError || status == Status::OutOfResources)
            return status;
        if (status == Status::Found) {
            LEAVE();
            return Status::Found;
        }
        if (at_ > ifEnd)
            at_ = ifEnd;
        current_ = saved;
        PEEK(1);
        if (t_[at_] == kElseOp) {
            ADVANCE();
            start = at_;
            STEP(packageLength(&length));
            if (end_ - start < length)
                return Status::DeviceError;
            size_t elseEnd = start + length;
            status = branchBody(elseEnd);
            if (status == Status::OutOfResources)
                return status;
            if (at_ > elseEnd || status == Status::DeviceError)
                return Status::DeviceError;
            if (status == Status::Found) {
                LEAVE();
                return Status::Found;
            }
            current_ = saved;
        }
        LEAVE();
        return Status::NotFound;
    }

    Status event() {
        ENTER();
        STEP(nameString());
        LEAVE();
        return Status::NotFound;
    }

    Status mutex() {
        ENTER();
        STEP(nameString());
        CONSUME(1);
        LEAVE();
        return Status::NotFound;
    }

    // Found where the index and data names are the path's last two segments, from where it stands.
    Status indexField() {
        ENTER();
        size_t start = at_;
        uint32_t length = 0;
        STEP(packageLength(&length));
        if (end_ - start < length)
            return Status::DeviceError;
        size_t fieldEnd = start + length;
        if (at_ >= fieldEnd)
            return Status::DeviceError;
        size_t name = 0, segments = 0;
        STEP(nameString(&name, &segments));
        if (at_ >= fieldEnd || segments != 1)
            return Status::DeviceError;
        if (!segmentIs(name, current_)) {
            STEP(nameString(&name, &segments));
            at_ = fieldEnd;
            LEAVE();
            return Status::NotFound;
        }
        ++current_;
        // OpenCore's own FIXME: the index name alone matching the path fails the lookup.
        if (current_ == path_.size())
            return Status::DeviceError;
        PEEK(1);
        STEP(nameString(&name, &segments));
        if (at_ >= fieldEnd || segments != 1)
            return Status::DeviceError;
        if (!segmentIs(name, current_) || current_ + 1 != path_.size() || ++found_ != required_) {
            at_ = fieldEnd;
            --current_;
            LEAVE();
            return Status::NotFound;
        }
        result_ = start - 1;
        return Status::Found;
    }

    Status term() {
        ENTER();
        Status status = Status::DeviceError;
        switch (t_[at_]) {
        case kAliasOp:
            ADVANCE();
            status = alias();
            break;
        case kScopeOp:
        case kExtDeviceOp:
            ADVANCE();
            status = scopeOrDevice();
            break;
        case kNameOp:
            ADVANCE();
            status = name();
            break;
        case kZeroOp:
        case kExtOp:
            ADVANCE();
            status = Status::NotFound;
            break;
        case kExtBankFieldOp:
            ADVANCE();
            status = bankField();
            break;
        case kCreateDwordFieldOp:
        case kCreateWordFieldOp:
        case kCreateByteFieldOp:
        case kCreateBitFieldOp:
        case kCreateQwordFieldOp:
        case kExtCreateFieldOp:
            ADVANCE();
            status = createField();
            break;
        case kExternalOp:
            ADVANCE();
            status = external();
            break;
        case kExtRegionOp:
            ADVANCE();
            status = opRegion();
            break;
        case kExtPowerResOp:
        case kExtProcessorOp:
        case kExtThermalZoneOp:
            ADVANCE();
            status = skipPackage();
            break;
        case kMethodOp:
        case kExtFieldOp:
            ADVANCE();
            status = namedPackage();
            break;
        case kIfOp:
            ADVANCE();
            status = ifElse();
            break;
        case kExtEventOp:
            ADVANCE();
            status = event();
            break;
        case kExtIndexFieldOp:
            ADVANCE();
            status = indexField();
            break;
        case kExtMutexOp:
            ADVANCE();
            status = mutex();
            break;
        default:
            break;
        }
        LEAVE();
        return status;
    }

    const std::vector<uint8_t> &t_;
    size_t at_ = 0;
    const size_t end_;
    const std::vector<Segment> path_;
    size_t current_ = 0; // the path's segment to match next
    uint32_t nesting_ = 0;
    const uint32_t required_;
    uint32_t found_ = 0;
    size_t result_ = 0;
};

#undef ENTER
#undef LEAVE
#undef PEEK
#undef CONSUME
#undef ADVANCE
#undef STEP

} // namespace

std::string basePathFault(const std::string &base) { return translatePath(base, nullptr); }

std::optional<size_t> amlPathOffset(const std::vector<uint8_t> &table, const std::string &base, uint8_t occurrence) {
    std::vector<Segment> path;
    if (table.size() <= kHeaderSize || !translatePath(base, &path).empty())
        return std::nullopt;
    return Lookup(table, std::move(path), occurrence).run();
}

} // namespace sim
