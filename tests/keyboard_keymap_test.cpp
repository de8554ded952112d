// The keyboard's keymap, byte for byte where it matters, and the base class's parser of the
// keymapping format that reads it.
#include "keyboard/ConsumerKeyMap.h"
#include "keyboard/VeVovoRORovirizu.h"

#include <host/Keymap.h>

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

const std::vector<unsigned char> consumerKeyMap(ConsumerKeyMap, ConsumerKeyMap + kConsumerKeyMapLength);

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. If parsing fails,
// callers get an empty keymap, on which their size checks fail and their at() calls throw, rather
// than reading out of range.
host::Keymap parsedConsumerKeyMap()
{
    host::KeymapParse parse = host::parseKeymap(ConsumerKeyMap, kConsumerKeyMapLength);
    EXPECT_TRUE(parse.keymap) << parse.error;
    return parse.keymap.value_or(host::Keymap{});
}

TEST(KeyboardKeymap, KeyboardHandsOverAllOfIt)
{
    auto *keyboard = OSDynamicCast(VeVovoRORovirizu, OSMetaClass::allocClassWithName("VeVovoRORovirizu"));
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->init());
    UInt32 length = 0;
    // Compares addresses: the keyboard hands out the table itself and not a copy, so the caller
    // must not free it. This works on a keyboard that was initialised but not started.
    EXPECT_EQ(keyboard->defaultKeymapOfLength(&length), ConsumerKeyMap);
    EXPECT_EQ(length, 1072u);
    // The length is optional, and a null pointer for it is not written through.
    EXPECT_EQ(keyboard->defaultKeymapOfLength(nullptr), ConsumerKeyMap);
    keyboard->release();
}

TEST(KeyboardKeymap, HeaderAndCountsSitWhereTheLayoutPutsThem)
{
    // Two bytes of flag come first, with 0 meaning one-byte numbers. Then come the count of 4
    // modifiers and, for each, its bit, its number of keys and the key. The last byte counts 162
    // keys. That makes 2 + 1 + 4 * 3 + 1 = 16 bytes, so key 0 is defined from byte 16 on.
    const std::vector<unsigned char> header = {0x00, 0x00, 4, 1, 1, 56, 2, 1, 59, 3, 1, 58, 4, 1, 55, 162};
    EXPECT_EQ(std::vector<unsigned char>(consumerKeyMap.begin(), consumerKeyMap.begin() + 16), header);
    // With no sequences, the special-key count follows directly. Its 16 entries of two bytes fill
    // bytes 1040 to 1071, which ends the table at 1072. A key definition that grows or shrinks
    // moves both counts.
    EXPECT_EQ(consumerKeyMap[1038], 0) << "sequence count";
    EXPECT_EQ(consumerKeyMap[1039], 16) << "special-key count";
}

TEST(KeyboardKeymap, ParsingConsumesEveryByte)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    EXPECT_EQ(keymap.consumed, 1072u);
    EXPECT_FALSE(keymap.wideNumbers);
    EXPECT_EQ(keymap.keys.size(), 162u);
    EXPECT_TRUE(keymap.sequences.empty());
}

TEST(KeyboardKeymap, ModifierAndSpecialKeysAreTheOnesTheSequencesUse)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    // Bit and key code, in table order. Bit 0, alpha lock, has no key here although the masks of
    // many keys name it.
    const std::pair<unsigned, unsigned> modifiers[] = {{1, 56}, {2, 59}, {3, 58}, {4, 55}};
    ASSERT_EQ(keymap.modifiers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(keymap.modifiers[i].bit, modifiers[i].first) << "modifier " << i;
        EXPECT_EQ(keymap.modifiers[i].keys, std::vector<unsigned>{modifiers[i].second}) << "modifier " << i;
    }
    // Type and key code. These are the keys the driver's sequences press, such as 77 and 79 for
    // brightness, so a change here changes what those sequences mean to the operating system.
    const std::pair<unsigned, unsigned> specials[] = {{0, 72},  {1, 73},  {2, 77},   {3, 79},  {4, 57},  {5, 114},
                                                      {6, 127}, {7, 74},  {10, 71},  {14, 112}, {15, 80}, {16, 66},
                                                      {17, 68}, {18, 70}, {19, 64},  {20, 52}};
    ASSERT_EQ(keymap.specialKeys.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(keymap.specialKeys[i].type, specials[i].first) << "special key " << i;
        EXPECT_EQ(keymap.specialKeys[i].key, specials[i].second) << "special key " << i;
    }
}

struct MaskCase {
    unsigned key;
    unsigned mask;
    // Two to the power of the number of bits in the mask: 0x0D has three bits and so 8 pairs, and
    // mask 0 leaves a single pair. 0xFF marks an undefined key, which has none.
    size_t pairs;
};

// One key of each mask in the table.
const MaskCase maskCases[] = {
    {0, 0x0D, 8}, {19, 0x0E, 8}, {18, 0x0A, 4}, {49, 0x0C, 4}, {10, 0x02, 2},
    {36, 0x10, 2}, {65, 0x00, 1}, {160, 0x00, 1}, {52, 0xFF, 0},
};

TEST(KeyboardKeymap, PairCountsFollowFromTheMasks)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    for (const MaskCase &row : maskCases) {
        SCOPED_TRACE("key " + std::to_string(row.key));
        const host::KeyDefinition &key = keymap.keys.at(row.key);
        EXPECT_EQ(consumerKeyMap[key.offset], row.mask);
        EXPECT_EQ(key.pairs.size(), row.pairs);
        // A definition is one mask byte and two bytes for each pair, so key 0 takes 17 bytes and
        // undefined key 52 takes 1. Looking at the next key's offset means that the last key, 161,
        // cannot be a row here.
        EXPECT_EQ(keymap.keys.at(row.key + 1).offset - key.offset, 1 + 2 * row.pairs);
    }
    for (const host::KeyDefinition &key : keymap.keys) {
        // An undefined key is told apart by its flag, since counting the bits of 0xFF would ask
        // for 256 pairs.
        size_t expected = key.defined ? size_t(1) << std::popcount(key.mask) : 0;
        EXPECT_EQ(key.pairs.size(), expected) << "at byte " << key.offset;
    }
}

struct KeyBytesCase {
    unsigned key;
    std::vector<unsigned char> bytes;
};

// Each row is the mask and its eight pairs, 17 bytes in all. The last pair applies when all three
// modifiers of the mask are held: for key 4 with mask 0x0D these are alpha lock, Control and
// Option, and the pair is 18:00 where most of the others have character set 0.
const KeyBytesCase keyBytesCases[] = {
    {4, {0x0D, 0x00, 0x68, 0x00, 0x48, 0x00, 0x08, 0x00, 0x08, 0x00, 0xE3, 0x00, 0xEB, 0x00, 0x00, 0x18, 0x00}},
    {75, {0x0E, 0x00, 0x2F, 0x00, 0x5C, 0x00, 0x2F, 0x00, 0x1C, 0x00, 0x2F, 0x00, 0x5C, 0x00, 0x00, 0x0A, 0x00}},
    {81, {0x0E, 0x00, 0x3D, 0x00, 0x7C, 0x00, 0x3D, 0x00, 0x1C, 0x00, 0x3D, 0x00, 0x7C, 0x00, 0x00, 0x18, 0x46}},
};

TEST(KeyboardKeymap, KeysWithUnusualLastPairsAreThereByteForByte)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    for (const KeyBytesCase &row : keyBytesCases) {
        size_t offset = keymap.keys.at(row.key).offset;
        std::vector<unsigned char> bytes(consumerKeyMap.begin() + offset, consumerKeyMap.begin() + offset + row.bytes.size());
        EXPECT_EQ(bytes, row.bytes) << "key " << row.key;
    }
}

TEST(KeyboardKeymap, UndefinedAndPlainKeysAreTheListedOnes)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    std::vector<unsigned> undefined;
    for (unsigned code = 0; code < keymap.keys.size(); ++code)
        if (!keymap.keys[code].defined)
            undefined.push_back(code);
    // Undefined means no character, not no effect: most of these are modifiers, such as 56, or
    // special keys, such as 80. Keys 54 and 60 to 63 are in neither list, so pressing them gives
    // the system nothing.
    EXPECT_EQ(undefined, (std::vector<unsigned>{52, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66, 68, 70, 72, 73,
                                                74, 77, 79, 80, 112, 114}));

    // Keys with mask 0, whose one pair holds whatever modifiers are down. Each entry is the key
    // code with its character set and character code.
    const std::vector<std::pair<unsigned, host::CharacterPair>> plain = {
        {65, {0x00, 0x2E}},  {67, {0x00, 0x2A}},  {69, {0x00, 0x2B}},  {71, {0x00, 0x1B}},  {76, {0x00, 0x0D}},
        {78, {0x00, 0x2D}},  {82, {0x00, 0x30}},  {83, {0x00, 0x31}},  {84, {0x00, 0x32}},  {85, {0x00, 0x33}},
        {86, {0x00, 0x34}},  {87, {0x00, 0x35}},  {88, {0x00, 0x36}},  {89, {0x00, 0x37}},  {90, {0xFE, 0x3A}},
        {91, {0x00, 0x38}},  {92, {0x00, 0x39}},  {93, {0xFE, 0x3B}},  {94, {0xFE, 0x3C}},  {95, {0xFE, 0x3D}},
        {96, {0xFE, 0x24}},  {97, {0xFE, 0x25}},  {98, {0xFE, 0x26}},  {99, {0xFE, 0x22}},  {100, {0xFE, 0x27}},
        {101, {0xFE, 0x28}}, {102, {0xFE, 0x38}}, {103, {0xFE, 0x2A}}, {104, {0xFE, 0x39}}, {105, {0xFE, 0x32}},
        {106, {0xFE, 0x35}}, {107, {0xFE, 0x33}}, {108, {0xFE, 0x36}}, {109, {0xFE, 0x29}}, {110, {0xFE, 0x37}},
        {111, {0xFE, 0x2B}}, {113, {0xFE, 0x34}}, {115, {0xFE, 0x2E}}, {116, {0xFE, 0x30}}, {117, {0xFE, 0x2D}},
        {118, {0xFE, 0x23}}, {119, {0xFE, 0x2F}}, {120, {0xFE, 0x21}}, {121, {0xFE, 0x31}}, {122, {0xFE, 0x20}},
        {123, {0x01, 0xAC}}, {124, {0x01, 0xAE}}, {125, {0x01, 0xAF}}, {126, {0x01, 0xAD}},
    };
    for (const auto &[code, pair] : plain) {
        const host::KeyDefinition &key = keymap.keys.at(code);
        EXPECT_EQ(key.mask, 0u) << "key " << code;
        EXPECT_EQ(key.pairs, std::vector<host::CharacterPair>{pair}) << "key " << code;
    }
    // These keys are defined but carry the null character. Key 160 is among them, which is why its
    // presses reach the system as character 00:00.
    for (unsigned code = 127; code <= 161; ++code) {
        const host::KeyDefinition &key = keymap.keys.at(code);
        EXPECT_TRUE(key.defined && key.mask == 0) << "key " << code;
        EXPECT_EQ(key.pairs, (std::vector<host::CharacterPair>{{0x00, 0x00}})) << "key " << code;
    }
}

TEST(KeymapParser, EveryTruncationOfTheTableIsRejected)
{
    // The length stops one short of the full table, so every possible cut is tried, the empty
    // table included. A cut inside a pair is caught as well, because its two bytes are read as
    // separate fields.
    for (size_t length = 0; length < kConsumerKeyMapLength; ++length) {
        host::KeymapParse parse = host::parseKeymap(ConsumerKeyMap, length);
        EXPECT_FALSE(parse.keymap) << "first " << length << " bytes";
        // The error names the field that the table ends in; only the two-byte flag starts earlier.
        size_t field = length < 2 ? 0 : length;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The colon keeps byte 1 from matching byte 10.
        EXPECT_EQ(parse.error.rfind("truncated at byte " + std::to_string(field) + ":", 0), 0u) << parse.error;
    }
}

// The parser does not treat extra bytes as an error but reports how many it used. The caller has
// to compare that with the length, as the keyboard's start does when it rejects a table with bytes
// left over.
TEST(KeymapParser, BytesAfterTheTableAreLeftUnread)
{
    std::vector<unsigned char> longer = consumerKeyMap;
    longer.push_back(0);
    host::KeymapParse parse = host::parseKeymap(longer.data(), longer.size());
    ASSERT_TRUE(parse.keymap) << parse.error;
    EXPECT_EQ(parse.keymap->consumed, 1072u);
}

// Shift on key 1; key 0 changes with Shift, key 2 types a sequence, key 3 is video mirror.
const std::vector<unsigned char> smallKeymap = {
    0x00, 0x00,                    // one-byte numbers
    1, 1, 1, 1,                    // modifier bit 1: key 1
    4,                             // keys 0 to 3
    0x02, 0x00, 0x61, 0x00, 0x41,  // key 0 (byte 7)
    0xFF,                          // key 1 (byte 12)
    0x00, 0xFF, 0x00,              // key 2 (byte 13): sequence 0
    0xFF,                          // key 3 (byte 16)
    1, 2, 0x00, 0x68, 0x00, 0x69,  // sequence 0: "hi"
    1, 15, 3,                      // video mirror on key 3
};

TEST(KeymapParser, WideNumbersReadTwoBytesEach)
{
    std::vector<unsigned char> wide = {0x00, 0x01};
    // Copies from byte 2 on, since the flag is two bytes in either form. Each number gets a high
    // byte in front: 26 bytes become 2 + 24 * 2 = 50. The 0xFF at byte 14 is no undefined mark but
    // the character set that points to a sequence; it stays 255 and so gets a zero high byte like
    // the plain numbers.
    for (size_t i = 2; i < smallKeymap.size(); ++i) {
        bool undefinedMark = i == 12 || i == 16;  // all ones of the wider number
        wide.push_back(undefinedMark ? 0xFF : 0x00);
        wide.push_back(smallKeymap[i]);
    }
    host::KeymapParse narrowParse = host::parseKeymap(smallKeymap.data(), smallKeymap.size());
    host::KeymapParse wideParse = host::parseKeymap(wide.data(), wide.size());
    ASSERT_TRUE(narrowParse.keymap) << narrowParse.error;
    ASSERT_TRUE(wideParse.keymap) << wideParse.error;
    EXPECT_EQ(narrowParse.keymap->consumed, smallKeymap.size());
    EXPECT_TRUE(wideParse.keymap->wideNumbers);
    EXPECT_EQ(wideParse.keymap->consumed, wide.size());
    // Offsets differ between the two forms, so the keys are compared by their content.
    for (unsigned key = 0; key < 4; ++key) {
        EXPECT_EQ(wideParse.keymap->keys[key].defined, narrowParse.keymap->keys[key].defined) << "key " << key;
        EXPECT_EQ(wideParse.keymap->keys[key].pairs, narrowParse.keymap->keys[key].pairs) << "key " << key;
    }
    EXPECT_EQ(wideParse.keymap->sequences, narrowParse.keymap->sequences);
    EXPECT_EQ(wideParse.keymap->specialTypeOf(3), 15u);
    EXPECT_EQ(wideParse.keymap->modifierBitOf(1), 1u);
}

struct InconsistentCase {
    const char *name;
    // The byte to overwrite in smallKeymap, which is not necessarily the byte that the error
    // names.
    size_t offset;
    unsigned char value;
    const char *error;
};

// Mask 0x04 names bit 2 while bit 1 is the highest one defined. Byte 15 is the sequence number in
// key 2's pair, and sequence 1 does not exist; the sequences come after the keys in the table, and
// the error points back to byte 13, where key 2 begins.
const InconsistentCase inconsistentCases[] = {
    {"MaskNamesAModifierAboveTheDefinedOnes", 7, 0x04, "inconsistent at byte 7: key 0 masks a modifier"},
    {"PairRefersToAMissingSequence", 15, 0x01, "inconsistent at byte 13: key 2 refers to sequence 1"},
    {"ModifierBitBeyondFifteen", 3, 16, "inconsistent at byte 3: modifier bit 16 is beyond 15"},
};

TEST(KeymapParser, InconsistentTablesAreRejected)
{
    for (const InconsistentCase &row : inconsistentCases) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so that one changed byte is the sole fault in the table.
        std::vector<unsigned char> table = smallKeymap;
        table[row.offset] = row.value;
        host::KeymapParse parse = host::parseKeymap(table.data(), table.size());
        EXPECT_FALSE(parse.keymap);
        EXPECT_EQ(parse.error.rfind(row.error, 0), 0u) << parse.error;
    }
}

TEST(KeymapParser, PairIndexCountsTheMaskedModifiersInBinary)
{
    host::Keymap keymap = parsedConsumerKeyMap();
    // Key 0, mask 0x0D: alpha lock, Control and Option are its digits; Shift is not.
    struct {
        // The mask's modifiers count as binary digits from the lowest up: alpha lock 1, Control 2,
        // Option 4. Option with alpha lock is therefore pair 5, 00:C7. Shift is not in the mask,
        // adds nothing and leaves pair 0.
        unsigned modifiers;
        host::CharacterPair pair;
    } rows[] = {
        {0, {0x00, 0x61}},      {1u << 0, {0x00, 0x41}}, {1u << 2, {0x00, 0x01}},
        {1u << 3, {0x00, 0xCA}}, {(1u << 3) | (1u << 0), {0x00, 0xC7}}, {1u << 1, {0x00, 0x61}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(*keymap.pairFor(0, row.modifiers), row.pair) << "modifiers " << row.modifiers;
    // Control and Option make 2 + 4 = 6, and alpha lock on top makes 7, the last of key 4's eight
    // pairs.
    EXPECT_EQ(*keymap.pairFor(4, (1u << 2) | (1u << 3)), (host::CharacterPair{0x00, 0x00}));
    EXPECT_EQ(*keymap.pairFor(4, (1u << 0) | (1u << 2) | (1u << 3)), (host::CharacterPair{0x18, 0x00}));
    // An undefined key and a key past the table's 162 both give null, so a caller must check the
    // result before following it.
    EXPECT_EQ(keymap.pairFor(52, 0), nullptr);
    EXPECT_EQ(keymap.pairFor(200, 0), nullptr);
}

} // namespace
