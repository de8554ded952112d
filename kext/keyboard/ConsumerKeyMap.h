#pragma once
// The keymap that gives the driver's key codes their meaning: brightness, sound and media
// keys as special keys, and the modifier keys that the key sequences hold.

enum { kConsumerKeyMapLength = 1072 };

// Unsized here, so that the definition's own initialiser fixes the size that it checks.
extern const unsigned char ConsumerKeyMap[];
