#pragma once
// The keyboard base class: it takes the keymap from its subclass when it starts and turns
// each dispatched key event into what the system sees (modifier changes, characters,
// special keys).
#include <IOKit/IOService.h>

class IOHIKeyboard : public IOService {
    OSDeclareDefaultStructors(IOHIKeyboard)

public:
    bool init(OSDictionary *dictionary = 0) override;
    // Fails when the keymap is missing, truncated or inconsistent.
    bool start(IOService *provider) override;

    virtual void dispatchKeyboardEvent(unsigned int keyCode, bool goingDown, AbsoluteTime time);

protected:
    void free() override;
    // The keymap in the keymapping format's byte form, and its length; the base has none.
    virtual const unsigned char *defaultKeymapOfLength(UInt32 *length);

private:
    struct KeyboardData;
    KeyboardData *fKeyboard;
};
