#pragma once
// The virtual keyboard on the driver's nub: it turns key codes into key events that the
// system reads through the keyboard's own keymap.
#include <IOKit/hidsystem/IOHIKeyboard.h>

class VeVovoRORovirizu : public IOHIKeyboard {
    OSDeclareDefaultStructors(VeVovoRORovirizu)

public:
    bool init(OSDictionary *dictionary = 0) override;
    bool start(IOService *provider) override;
    void stop(IOService *provider) override;
    IOReturn message(UInt32 type, IOService *provider, void *argument = 0) override;
    const unsigned char *defaultKeymapOfLength(UInt32 *length) override;

    // The system clock when the last key code was accepted; start counts as one.
    UInt64 lastKeyTimeSecs;
    UInt32 lastKeyTimeMicros;

protected:
    void free() override;

private:
    void restoreProductName();
    bool isTooSoon(UInt64 secs, UInt32 micros) const;
    void postKeyEvents(SInt32 code);
    void postKeyEvent(unsigned int key, bool down);
};
