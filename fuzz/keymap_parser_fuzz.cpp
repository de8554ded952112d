// Feeds arbitrary tables to the keyboard base class's keymap parser, and looks up every key of
// a table it accepts under every modifier combination: nothing may read out of bounds.
#include <host/Keymap.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    host::KeymapParse parse = host::parseKeymap(data, size);
    if (!parse.keymap)
        return 0;
    const host::Keymap &keymap = *parse.keymap;
    for (unsigned key = 0; key < keymap.keys.size() + 2; ++key) {
        keymap.modifierBitOf(key);
        keymap.specialTypeOf(key);
        for (unsigned modifiers = 0; modifiers < 32; ++modifiers)
            keymap.pairFor(key, modifiers);
    }
    return 0;
}
