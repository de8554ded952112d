#pragma once
// The nub on which the virtual keyboard is matched, and the driver's one channel to it: each
// key code becomes one message to the nub's clients.
#include <IOKit/IOService.h>

class Marvane;

// The message type of a key press; the argument points to the key code, an SInt32 that lives
// only while the message is delivered.
const UInt32 kKeyPressedMessage = 0xe0028010;

class VeVovoRORovirizuDevice : public IOService {
    OSDeclareDefaultStructors(VeVovoRORovirizuDevice)

public:
    bool attach(IOService *provider) override;
    void detach(IOService *provider) override;

    // Delivered synchronously to every client; nobody hears it while there is none.
    void keyPressed(SInt32 code);

    // The driver the nub is attached to, retained while attached.
    Marvane *owner;
};
