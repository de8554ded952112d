// Reads the keymapping format: a 16-bit number-width flag, then modifiers, key definitions,
// sequences and special keys, every number one byte or (with the flag set) two.
#include <host/Keymap.h>

#include <algorithm>
#include <bit>
#include <sstream>

namespace host {
namespace {

constexpr unsigned kHighestModifierBit = 15;
// In a pair's charSet, says that charCode is an index into the sequences. The value is the same
// for both number widths.
constexpr unsigned kSequenceCharSet = 0xFF;

// A cursor over the bytes. offset_ moves only after a length check and never passes length_, so
// the subtraction length_ - offset_ cannot wrap. Failures store their text and return false, so
// callers can return the result directly.
class Reader {
public:
    Reader(const unsigned char *bytes, size_t length) : bytes_(bytes), length_(length) {}

    bool readFlag(bool *wide)
    {
        // The flag takes two bytes whatever the width, and either byte being non-zero selects wide
        // numbers.
        if (length_ - offset_ < 2)
            return truncated("the number-width flag");
        *wide = bytes_[offset_] != 0 || bytes_[offset_ + 1] != 0;
        wide_ = *wide;
        offset_ += 2;
        return true;
    }

    bool read(unsigned *value, const char *what)
    {
        // Wide numbers have the high byte first: 01 02 reads as 258.
        size_t width = wide_ ? 2 : 1;
        if (length_ - offset_ < width)
            return truncated(what);
        *value = wide_ ? (unsigned(bytes_[offset_]) << 8) | bytes_[offset_ + 1] : bytes_[offset_];
        offset_ += width;
        return true;
    }

    bool readPair(CharacterPair *pair) { return read(&pair->charSet, "a character set") && read(&pair->charCode, "a character code"); }

    // The mask that marks an unused key, which depends on the number width.
    unsigned allOnes() const { return wide_ ? 0xFFFF : 0xFF; }
    size_t offset() const { return offset_; }

    bool truncated(const char *what)
    {
        std::ostringstream text;
        text << "truncated at byte " << offset_ << ": " << what << " is missing";
        error_ = text.str();
        return false;
    }
    // Takes the start of the faulty definition, as the cursor has already moved past it.
    bool reject(size_t at, const std::string &why)
    {
        error_ = "inconsistent at byte " + std::to_string(at) + ": " + why;
        return false;
    }
    const std::string &error() const { return error_; }

private:
    const unsigned char *bytes_;
    size_t length_;
    size_t offset_ = 0;
    bool wide_ = false;
    std::string error_;
};

bool readModifiers(Reader &in, Keymap &map)
{
    unsigned count = 0;
    if (!in.read(&count, "the modifier count"))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        ModifierDefinition modifier;
        size_t at = in.offset();
        unsigned keys = 0;
        if (!in.read(&modifier.bit, "a modifier bit") || !in.read(&keys, "a modifier's key count"))
            return false;
        // The limit keeps the shift in readKeys within range and matches the bits that pairFor
        // walks.
        if (modifier.bit > kHighestModifierBit)
            return in.reject(at, "modifier bit " + std::to_string(modifier.bit) + " is beyond 15");
        for (unsigned k = 0; k < keys; ++k) {
            unsigned key = 0;
            if (!in.read(&key, "a modifier key"))
                return false;
            modifier.keys.push_back(key);
        }
        map.modifiers.push_back(modifier);
    }
    return true;
}

bool readKeys(Reader &in, Keymap &map)
{
    unsigned highestBit = 0;
    for (const ModifierDefinition &modifier : map.modifiers)
        highestBit = std::max(highestBit, modifier.bit);
    // All bits up to the highest defined one: with highest bit 4, (2 << 4) - 1 is 31. Gaps below
    // it are accepted, so with only bits 0 and 3 defined a mask of 2 passes.
    unsigned allowedMask = (2u << highestBit) - 1;

    unsigned count = 0;
    if (!in.read(&count, "the key count"))
        return false;
    map.keys.resize(count);
    for (unsigned code = 0; code < count; ++code) {
        KeyDefinition &key = map.keys[code];
        key.offset = in.offset();
        unsigned mask = 0;
        if (!in.read(&mask, "a key mask"))
            return false;
        // An unused key is just this one number, with no pairs after it.
        if (mask == in.allOnes())
            continue;
        // Without modifiers highestBit stays 0 and allowedMask would still admit bit 0, so that
        // case demands a mask of zero.
        if (map.modifiers.empty() ? mask != 0 : (mask & ~allowedMask) != 0)
            return in.reject(key.offset, "key " + std::to_string(code) + " masks a modifier the table does not define");
        key.defined = true;
        key.mask = mask;
        // One pair for each combination of the masked modifiers: mask 5 has two bits and gives
        // four pairs, mask 0 gives one.
        key.pairs.resize(size_t(1) << std::popcount(mask));
        for (CharacterPair &pair : key.pairs)
            if (!in.readPair(&pair))
                return false;
    }
    return true;
}

bool readSequences(Reader &in, Keymap &map)
{
    unsigned count = 0;
    if (!in.read(&count, "the sequence count"))
        return false;
    // The count comes from a number of at most two bytes, so this allocates no more than 65535
    // entries.
    map.sequences.resize(count);
    for (std::vector<CharacterPair> &sequence : map.sequences) {
        unsigned length = 0;
        if (!in.read(&length, "a sequence length"))
            return false;
        sequence.resize(length);
        for (CharacterPair &pair : sequence)
            if (!in.readPair(&pair))
                return false;
    }
    return true;
}

bool readSpecialKeys(Reader &in, Keymap &map)
{
    unsigned count = 0;
    if (!in.read(&count, "the special-key count"))
        return false;
    map.specialKeys.resize(count);
    for (SpecialKeyDefinition &special : map.specialKeys)
        if (!in.read(&special.type, "a special-key type") || !in.read(&special.key, "a special key's code"))
            return false;
    return true;
}

// Has to wait until both tables are read, because the sequences follow the keys that refer to
// them. With three sequences, code 2 is accepted and code 3 rejected.
bool checkSequenceReferences(Reader &in, const Keymap &map)
{
    for (size_t code = 0; code < map.keys.size(); ++code)
        for (const CharacterPair &pair : map.keys[code].pairs)
            if (pair.charSet == kSequenceCharSet && pair.charCode >= map.sequences.size())
                return in.reject(map.keys[code].offset, "key " + std::to_string(code) + " refers to sequence " +
                                                            std::to_string(pair.charCode) + ", which is not there");
    return true;
}

} // namespace

KeymapParse parseKeymap(const unsigned char *bytes, size_t length)
{
    // A null pointer is read as empty input and fails at the width flag.
    Reader in(bytes, bytes ? length : 0);
    Keymap map;
    KeymapParse result;
    // The order of the calls is the order of the sections in the data, and the first failure ends
    // the parse.
    if (in.readFlag(&map.wideNumbers) && readModifiers(in, map) && readKeys(in, map) && readSequences(in, map) &&
        readSpecialKeys(in, map) && checkSequenceReferences(in, map)) {
        // Bytes after the last section are not an error; the caller can compare this with the
        // length it passed.
        map.consumed = in.offset();
        result.keymap = std::move(map);
    }
    // Empty after a successful parse, as only a failing read or check sets it.
    result.error = in.error();
    return result;
}

// If several modifiers list the key, the first in table order wins.
std::optional<unsigned> Keymap::modifierBitOf(unsigned key) const
{
    for (const ModifierDefinition &modifier : modifiers)
        for (unsigned each : modifier.keys)
            if (each == key)
                return modifier.bit;
    return std::nullopt;
}

std::optional<unsigned> Keymap::specialTypeOf(unsigned key) const
{
    for (const SpecialKeyDefinition &special : specialKeys)
        if (special.key == key)
            return special.type;
    return std::nullopt;
}

// Null for a code beyond the table or an unused key. The result points into this keymap and is
// valid only while its keys are unchanged.
const CharacterPair *Keymap::pairFor(unsigned key, unsigned modifiers) const
{
    if (key >= keys.size() || !keys[key].defined)
        return nullptr;
    // The masked modifiers, lowest bit first, are the binary digits of the pair's index.
    const KeyDefinition &definition = keys[key];
    size_t index = 0;
    unsigned digit = 0;
    // With mask 6 and modifier bit 2 held, bit 1 is digit 0 and clear, bit 2 is digit 1 and set,
    // so the index is 2. Held modifiers outside the mask are ignored.
    for (unsigned bit = 0; bit <= kHighestModifierBit; ++bit) {
        if (!(definition.mask & (1u << bit)))
            continue;
        if (modifiers & (1u << bit))
            index |= size_t(1) << digit;
        ++digit;
    }
    // The index has one digit per mask bit, so it stays within the pairs that readKeys allocated.
    return &definition.pairs[index];
}

} // namespace host
