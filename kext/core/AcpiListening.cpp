// Listening to the notebook's display outputs and AC adapters. Stock firmware sends the
// brightness keys to a display output of the GPU and a change of power source to the AC
// adapter, never to the hotkey device. The kernel hands an ACPI device's notifications to
// every client and interested party of its nub, so a general interest in each of those
// devices hears them, with no patch of the firmware.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "core/HotkeyNotifications.h"
#include "core/PanelAndAdapter.h"

enum : UInt8 {
    kListenDisplayOutput = 1,
    kListenAcAdapter = 2,
};

static const UInt8 kPowerSourceUnknown = 0xff;

// What the device is to the driver: a display output, an adapter, or nothing (0).
static UInt8 listenerKindOf(IOACPIPlatformDevice *device)
{
    if (device->validateObject(kDisplayOutputBrightnessMethod) == kIOReturnSuccess)
        return kListenDisplayOutput;
    // Name matching of an ACPI nub compares its _HID.
    OSString *adapterId = OSString::withCString(kAcAdapterHardwareId);
    bool adapter = adapterId && device->compareName(adapterId, 0);
    if (adapterId)
        adapterId->release();
    return adapter ? kListenAcAdapter : 0;
}

void Marvane::startListening()
{
    if (!listenToPanelAndACAdapter)
        return;
    IOLockLock(listenerLock);
    listening = true;
    IOLockUnlock(listenerLock);

    // Devices published from now on; the kernel also hands the handler, at once, those
    // published already (a device both published and walked below is taken once).
    OSDictionary *matching = serviceMatching("IOACPIPlatformDevice");
    IONotifier *notifier = matching ? addMatchingNotification(gIOPublishNotification, matching,
                                                              &Marvane::acpiDevicePublished, this, 0, 0)
                                    : 0;
    if (matching)
        matching->release();
    if (!notifier)
        IOLog(kLogLaterDevicesUnheard, getName());
    IOLockLock(listenerLock);
    publishNotifier = notifier;
    IOLockUnlock(listenerLock);

    // A display output (a device with _ADR only) is no published service: the ACPI plane,
    // which holds a nub for every device of the namespace, is where the kernel has it.
    IORegistryIterator *walk = IORegistryIterator::iterateOver(gIOACPIPlane, kIORegistryIterateRecursively);
    if (!walk) {
        IOLog(kLogAcpiPlaneUnwalked, getName());
        return;
    }
    // A walk that the registry changed under ends early and is invalid: walk again (a device
    // met twice is listened to once).
    do {
        walk->reset();
        while (IORegistryEntry *entry = walk->getNextObject())
            listenTo(entry);
    } while (!walk->isValid());
    walk->release();
}

// Interests are removed before anything their handlers use goes; each remove() returns only
// once no handler of it runs on another thread.
void Marvane::stopListening()
{
    IOLockLock(listenerLock);
    listening = false;
    IONotifier *notifier = publishNotifier;
    publishNotifier = 0;
    IOLockUnlock(listenerLock);
    // A publish handler under way finishes first, and finds that it may add no listener.
    if (notifier)
        notifier->remove();

    IOLockLock(listenerLock);
    UInt32 count = listenerCount;
    listenerCount = 0;
    IOLockUnlock(listenerLock);
    for (UInt32 i = 0; i < count; i++) {
        listeners[i].interest->remove();
        listeners[i].device->release();
        listeners[i].interest = 0;
        listeners[i].device = 0;
    }
}

static bool readPowerSource(const char *driverName, IOACPIPlatformDevice *device, UInt8 *source)
{
    UInt32 onAC = 0;
    if (device->evaluateInteger(kPowerSourceMethod, &onAC, 0, 0, 0) != kIOReturnSuccess) {
        IOLog(kLogPowerSourceUnread, driverName, device->getName());
        return false;
    }
    *source = onAC ? 1 : 0;
    return true;
}

void Marvane::listenTo(IORegistryEntry *entry)
{
    IOACPIPlatformDevice *device = OSDynamicCast(IOACPIPlatformDevice, entry);
    if (!device || device == acpiDevice)
        return;
    UInt8 kind = listenerKindOf(device);
    if (!kind)
        return;

    IOLockLock(listenerLock);
    bool known = false;
    for (UInt32 i = 0; i < listenerCount; i++)
        known = known || listeners[i].device == device;
    if (!listening || known) {
        IOLockUnlock(listenerLock);
        return;
    }
    if (listenerCount == kMaxAcpiListeners) {
        IOLockUnlock(listenerLock);
        IOLog(kLogTooManyListened, getName(), device->getName());
        return;
    }
    // The slot is filled before the interest exists: the handler gets it as its reference.
    AcpiListener *listener = &listeners[listenerCount];
    listener->device = device;
    listener->kind = kind;
    listener->powerSource = kPowerSourceUnknown;
    if (kind == kListenAcAdapter)
        readPowerSource(getName(), device, &listener->powerSource);
    listener->interest = device->registerInterest(gIOGeneralInterest, &Marvane::acpiDeviceNotified, this, listener);
    if (listener->interest) {
        device->retain();
        listenerCount++;
    }
    IOLockUnlock(listenerLock);
    if (!listener->interest)
        IOLog(kLogListenFailed, getName(), device->getName());
}

bool Marvane::acpiDevicePublished(void *target, void *, IOService *newService, IONotifier *)
{
    Marvane *driver = OSDynamicCast(Marvane, static_cast<OSObject *>(target));
    if (driver)
        driver->listenTo(newService);
    return true;
}

// The device's other messages to its clients reach the handler too: only its notifications,
// whose argument points to the value, are read.
IOReturn Marvane::acpiDeviceNotified(void *target, void *refCon, UInt32 messageType, IOService *,
                                     void *messageArgument, vm_size_t)
{
    Marvane *driver = OSDynamicCast(Marvane, static_cast<OSObject *>(target));
    if (!driver || messageType != kIOACPIMessageDeviceNotification || !messageArgument)
        return kIOReturnSuccess;
    // Gated as the hotkey device's notifications are: refused before start has finished and
    // from the beginning of stop, and one at a time with them.
    if (!driver->beginNotification())
        return kIOReturnSuccess;
    driver->acpiListenerNotified(static_cast<AcpiListener *>(refCon), *static_cast<const UInt32 *>(messageArgument));
    driver->endNotification();
    return kIOReturnSuccess;
}

void Marvane::acpiListenerNotified(AcpiListener *listener, UInt32 value)
{
    UInt8 code = static_cast<UInt8>(value);
    if (listener->kind == kListenDisplayOutput) {
        if (code == kNotifyOutputBrightnessUp)
            brightnessKeyHeard(kBrightnessFromDisplayOutput, kNotifyBrightnessUp);
        else if (code == kNotifyOutputBrightnessDown)
            brightnessKeyHeard(kBrightnessFromDisplayOutput, kNotifyBrightnessDown);
    } else if (code == kNotifyPowerSourceChanged) {
        powerSourceChanged(listener);
    }
}

// The adapter is notified on every change it sees, which need not be a change of source:
// only a new answer of _PSR dims or raises the panel.
void Marvane::powerSourceChanged(AcpiListener *listener)
{
    UInt8 source;
    if (!readPowerSource(getName(), listener->device, &source) || source == listener->powerSource)
        return;
    listener->powerSource = source;
    if (source)
        raiseBacklightByLevels();
    else
        dimBacklightByLevels();
}
