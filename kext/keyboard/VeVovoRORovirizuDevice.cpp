#include "keyboard/VeVovoRORovirizuDevice.h"

#include "Marvane.h"

OSDefineMetaClassAndStructors(VeVovoRORovirizuDevice, IOService)

bool VeVovoRORovirizuDevice::attach(IOService *provider)
{
    if (!IOService::attach(provider))
        return false;

    owner = OSDynamicCast(Marvane, provider);
    if (!owner) {
        // Only the driver may carry the keyboard: take the link back, so that no nub stays
        // half attached in the registry.
        IOService::detach(provider);
        return false;
    }
    owner->retain();
    return true;
}

void VeVovoRORovirizuDevice::detach(IOService *provider)
{
    if (owner) {
        owner->release();
        owner = 0;
    }
    IOService::detach(provider);
}

void VeVovoRORovirizuDevice::keyPressed(SInt32 code)
{
    SInt32 keyCode = code;
    // With a size, a listener in user space is handed a copy of the code; with none it would
    // be handed the argument pointer itself, an address on this kernel stack.
    messageClients(kKeyPressedMessage, &keyCode, sizeof(keyCode));
}
