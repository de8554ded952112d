#pragma once
// The keymapping format that keyboards hand to the keyboard base class, parsed into what the
// base class looks up per event. The parser trusts nothing: any table may come its way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct CharacterPair {
    unsigned charSet = 0;   // 0xFF: charCode is the index of a sequence
    unsigned charCode = 0;
    bool operator==(const CharacterPair &) const = default;
};

struct KeyDefinition {
    bool defined = false;
    unsigned mask = 0;                 // bit b set: modifier bit b changes the character
    std::vector<CharacterPair> pairs;  // 2^(bits in mask), by combination of the masked modifiers
    size_t offset = 0;                 // where the definition starts in the table
};

struct ModifierDefinition {
    unsigned bit = 0;
    std::vector<unsigned> keys;
};

struct SpecialKeyDefinition {
    unsigned type = 0;
    unsigned key = 0;
};

struct Keymap {
    bool wideNumbers = false;  // numbers after the flag are 16 bits, most significant byte first
    std::vector<ModifierDefinition> modifiers;
    std::vector<KeyDefinition> keys;  // by key code, from 0
    std::vector<std::vector<CharacterPair>> sequences;
    std::vector<SpecialKeyDefinition> specialKeys;
    size_t consumed = 0;  // bytes up to the end of the last special key

    // The modifier bit that the key produces, if it is a modifier key.
    std::optional<unsigned> modifierBitOf(unsigned key) const;
    std::optional<unsigned> specialTypeOf(unsigned key) const;
    // The pair that the held modifiers select, or null for a key without a definition.
    const CharacterPair *pairFor(unsigned key, unsigned modifiers) const;
};

struct KeymapParse {
    std::optional<Keymap> keymap;
    std::string error;  // why the table was rejected, with the byte offset
};

// Parses the table; trailing bytes are not read and `consumed` tells where it ended.
// Rejected: a table that ends inside a field, a mask naming a modifier bit above the highest
// that the modifier section defines, a modifier bit beyond 15, and a pair that refers to a
// sequence the table does not have.
KeymapParse parseKeymap(const unsigned char *bytes, size_t length);

} // namespace host
