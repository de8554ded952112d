// Bringing the driver up on its ACPI device and taking it down again.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "ec/DeviceControl.h"
#include "ec/VpcMethods.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

static IOPMPowerState powerStateArray[2] = {
    {kIOPMPowerStateVersion1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {kIOPMPowerStateVersion1, kIOPMDeviceUsable, kIOPMPowerOn, kIOPMPowerOn, 0, 0, 0, 0, 0, 0, 0, 0},
};

bool Marvane::start(IOService *provider)
{
    IOLog(kLogBanner);

    // Everything the driver does goes through the provider's ACPI methods, so a provider of
    // another kind is refused like a missing one.
    IOACPIPlatformDevice *device = OSDynamicCast(IOACPIPlatformDevice, provider);
    if (!device || !IOService::start(provider)) {
        IOLog(kLogStartFailed, getName());
        return false;
    }
    acpiDevice = device;

    VeVovoRORovirizuDevice *nub = new VeVovoRORovirizuDevice;
    if (!nub || !nub->init() || !nub->attach(this)) {
        if (nub)
            nub->release();
        IOLog(kLogNubNotCreated, getName());
        return false;
    }
    // Published only once attached: a power change reads it under keyboardLock.
    IOLockLock(keyboardLock);
    keyboardDevice = nub;
    IOLockUnlock(keyboardLock);
    nub->registerService(0);

    PMinit();
    registerPowerDriver(this, powerStateArray, 2);
    acpiDevice->joinPMtree(this);

    registerService(0);

    // A loop of the driver's own: the timer's action sleeps between presses, and on the
    // provider's loop, which the platform shares, it would hold up every other driver's work.
    workLoop = IOWorkLoop::workLoop();
    if (!workLoop) {
        undoStart();
        return false;
    }

    if (!startBrightnessTimer()) {
        undoStart();
        return false;
    }

    detectOSXVersion();
    detectNotebookModel();
    applyBootSettings();
    // Nothing after this can fail: listening has no undo in undoStart.
    startListening();
    // Only now is everything that a notification uses in place.
    setAcceptingNotifications(true);
    return true;
}

// The late failure path: undoes start in the order of stop. No timer is on the work loop: one
// that could not join it was released where it was made.
void Marvane::undoStart()
{
    // The nub is registered by now: take it off the registry, so that no keyboard stays
    // matched on a nub whose driver failed.
    VeVovoRORovirizuDevice *nub = takeKeyboardDevice();
    nub->terminate();
    nub->release();
    if (workLoop) {
        workLoop->release();
        workLoop = 0;
    }
    PMstop();
}

void Marvane::detectNotebookModel()
{
    UInt32 result = 0;
    if (acpiDevice->validateObject(kConfigMethod) == kIOReturnSuccess)
        acpiDevice->evaluateInteger(kConfigMethod, &result, 0, 0, 0);
    if (acpiDevice->validateObject(kConfigMethodLegacy) == kIOReturnSuccess)
        acpiDevice->evaluateInteger(kConfigMethodLegacy, &result, 0, 0, 0);
    if (acpiDevice->validateObject(kSeriesMethod) != kIOReturnSuccess)
        return;

    result = 0xffffffff;
    if (acpiDevice->evaluateInteger(kSeriesMethod, &result, 0, 0, 0) != kIOReturnSuccess) {
        IOLog(kLogModelUnread, getName());
        return;
    }
    IOLog(kLogModelIs, getName());
    switch (result) {
    case 0:
        IOLog(kLogModelSeries0);
        notebookModel = 0;
        break;
    case 1:
        IOLog(kLogModelSeries1);
        notebookModel = 1;
        break;
    case 2:
        IOLog(kLogModelSeries2);
        notebookModel = 2;
        break;
    default:
        IOLog(kLogModelUnknown);
        notebookModel = 0;
        break;
    }
}

void Marvane::applyBootSettings()
{
    setDeviceState(kDeviceBluetooth, disableBluetoothAtBoot ? 0 : 1, "Bluetooth");
    setDeviceState(kDeviceWifi, disableWiFiAtBoot ? 0 : 1, "WiFi");
    batteryConservationMode = batteryConservationAtBoot ? 1 : 0;
    setDeviceState(kDeviceBatteryConservation, batteryConservationMode, "Battery conservative mode");

    // Only the G/Z series take a hotkey mode at start; the others keep what the firmware has.
    if (notebookModel == 0) {
        hotKeyMode = makeFnKeysAsFunction ? kHotKeyModeEnabled : kHotKeyModeDisabled;
        toggleHotKeyMode();
    }
}

void Marvane::stop(IOService *provider)
{
    // A stopped driver does nothing: notifications are refused from here on, and the one
    // under way finishes before anything it uses goes.
    setAcceptingNotifications(false);
    IOLockLock(notificationLock);
    IOLockUnlock(notificationLock);

    // The display outputs and adapters go before anything their handlers use.
    stopListening();
    // The timer goes next: once it is off the work loop its action, which sends keys
    // through the nub, cannot run again.
    stopBrightnessTimer();
    // A power change that is sending a key finishes before the nub goes.
    VeVovoRORovirizuDevice *nub = takeKeyboardDevice();
    if (nub)
        nub->release();
    if (workLoop) {
        workLoop->release();
        workLoop = 0;
    }
    PMstop();
    IOService::stop(provider);
}

VeVovoRORovirizuDevice *Marvane::takeKeyboardDevice()
{
    IOLockLock(keyboardLock);
    VeVovoRORovirizuDevice *nub = keyboardDevice;
    keyboardDevice = 0;
    IOLockUnlock(keyboardLock);
    return nub;
}

void Marvane::setAcceptingNotifications(bool accepting)
{
    IOLockLock(lifecycleLock);
    acceptingNotifications = accepting;
    IOLockUnlock(lifecycleLock);
}

// One notification at a time; false, with nothing held, when the driver is not running.
bool Marvane::beginNotification()
{
    IOLockLock(notificationLock);
    IOLockLock(lifecycleLock);
    bool accepting = acceptingNotifications;
    IOLockUnlock(lifecycleLock);
    if (!accepting)
        IOLockUnlock(notificationLock);
    return accepting;
}

void Marvane::endNotification()
{
    IOLockUnlock(notificationLock);
}

// Every key code of the driver goes through here, so the keyboard takes one code at a time
// from whichever thread sends it, and never from a nub that stop has dropped.
void Marvane::sendKey(SInt32 code)
{
    IOLockLock(keyboardLock);
    if (keyboardDevice)
        keyboardDevice->keyPressed(code);
    IOLockUnlock(keyboardLock);
}

IOReturn Marvane::setPowerState(unsigned long powerStateOrdinal, IOService *)
{
    if (powerStateOrdinal != 1)
        return kIOPMAckImplied;

    IOSleep(1000);
    // Code 0 asks the keyboard to announce its product name again after a wake.
    sendKey(0);
    IOLockLock(fanModeLock);
    fanMode = 1;
    IOLockUnlock(fanModeLock);
    return kIOPMAckImplied;
}
