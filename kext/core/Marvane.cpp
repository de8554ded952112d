// The driver object: its start values and the preferences of its personality.
#include "Marvane.h"

OSDefineMetaClassAndStructors(Marvane, IOService)

bool Marvane::init(OSDictionary *dictionary)
{
    keyboardDevice = 0;
    fanMode = 1;
    displayEntry = 0;
    dimBrightnessThreshold = 1;
    dimBacklightOnACDC = false;
    touchpadEnabled = 1;
    fanKeyToggle = 0;
    hotKeyMode = 15;
    listenToPanelAndACAdapter = true;

    ecLock = IOLockAlloc();
    fanModeLock = IOLockAlloc();
    panelLock = IOLockAlloc();
    keyboardLock = IOLockAlloc();
    timerLock = IOLockAlloc();
    notificationLock = IOLockAlloc();
    lifecycleLock = IOLockAlloc();
    listenerLock = IOLockAlloc();
    acceptingNotifications = false;
    if (!ecLock || !fanModeLock || !panelLock || !keyboardLock || !timerLock || !notificationLock || !lifecycleLock ||
        !listenerLock)
        return false;

    return IOService::init(dictionary);
}

void Marvane::free()
{
    IOLock **locks[] = {&ecLock, &fanModeLock, &panelLock, &keyboardLock,
                        &timerLock, &notificationLock, &lifecycleLock, &listenerLock};
    for (IOLock **lock : locks) {
        if (*lock) {
            IOLockFree(*lock);
            *lock = 0;
        }
    }
    IOService::free();
}

static void readBoolean(OSDictionary *preferences, const char *key, bool *field)
{
    OSBoolean *value = OSDynamicCast(OSBoolean, preferences->getObject(key));
    if (value)
        *field = value->getValue();
}

static void readByte(OSDictionary *preferences, const char *key, UInt8 *field)
{
    OSNumber *value = OSDynamicCast(OSNumber, preferences->getObject(key));
    if (value)
        *field = value->unsigned8BitValue();
}

IOService *Marvane::probe(IOService *provider, SInt32 *score)
{
    IOService *result = IOService::probe(provider, score);
    if (!result)
        return 0;

    // A missing or mistyped preference keeps its start value, silently.
    OSDictionary *preferences = OSDynamicCast(OSDictionary, getProperty("Preferences"));
    if (!preferences)
        return result;

    readBoolean(preferences, "DisableBluetoothAtBoot", &disableBluetoothAtBoot);
    readBoolean(preferences, "DisableWiFiAtBoot", &disableWiFiAtBoot);
    readBoolean(preferences, "BatteryCModeAtBoot", &batteryConservationAtBoot);
    readBoolean(preferences, "DimBacklightOnAC/DC", &dimBacklightOnACDC);
    readBoolean(preferences, "FinerBrightnessControl", &finerBrightnessControl);
    readBoolean(preferences, "MakeFnKeysAsFunction", &makeFnKeysAsFunction);
    readBoolean(preferences, "ListenToPanelAndACAdapter", &listenToPanelAndACAdapter);
    readByte(preferences, "DimBrightnessByLevels", &dimBrightnessByLevels);
    readByte(preferences, "DimBrightnessThreshold", &dimBrightnessThreshold);
    readByte(preferences, "DualFunctionKeysConfig", &dualFunctionKeysConfig);
    return result;
}
