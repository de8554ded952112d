// Brightness hotkeys and power-source changes become paced brightness key presses: a handler
// chooses the key and the number of presses and arms the timer; the timer's action sends them
// through the keyboard nub and then reads the panel's new level back.
#include "Marvane.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

static const UInt8 kBrightnessUpKey = 77;
static const UInt8 kBrightnessDownKey = 79;
// The same keys with Shift and Option held, which the OS takes as a quarter step.
static const UInt8 kFinerBrightnessUpKey = 16;
static const UInt8 kFinerBrightnessDownKey = 32;

static const UInt32 kPauseAfterPressMS = 50;
static const UInt32 kFinerPauseAfterPressMS = 10;
static const UInt32 kDimmingDelayMS = 100;

// The key and the count of a burst are written by the handlers on the notification thread and
// read by the timer action on the work loop, press by press, without a lock. The kernel keeps
// its byte-wide compare-and-swap to itself, so these are the compiler's own atomic accesses,
// which need no library.
static UInt8 loadByte(const UInt8 *field)
{
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

static void storeByte(UInt8 *field, UInt8 value)
{
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

UInt8 Marvane::brightnessUpKey() const
{
    return finerBrightnessControl ? kFinerBrightnessUpKey : kBrightnessUpKey;
}

UInt8 Marvane::brightnessDownKey() const
{
    return finerBrightnessControl ? kFinerBrightnessDownKey : kBrightnessDownKey;
}

// The timer is published only once it is on the work loop, and unpublished before it leaves
// it, so that a handler finds either a working timer or none.
bool Marvane::startBrightnessTimer()
{
    IOTimerEventSource *timer = IOTimerEventSource::timerEventSource(this, &Marvane::brightnessTimerFired);
    if (!timer)
        return false;
    if (workLoop->addEventSource(timer) != kIOReturnSuccess) {
        timer->release();
        return false;
    }
    IOLockLock(timerLock);
    brightnessTimer = timer;
    IOLockUnlock(timerLock);
    return true;
}

void Marvane::stopBrightnessTimer()
{
    IOLockLock(timerLock);
    IOTimerEventSource *timer = brightnessTimer;
    brightnessTimer = 0;
    if (timer)
        timer->cancelTimeout();
    IOLockUnlock(timerLock);
    if (!timer)
        return;
    // Waits for an action that is running: after this the action cannot run again.
    workLoop->removeEventSource(timer);
    timer->release();
}

// Cancelling first replaces a pending firing instead of adding one.
void Marvane::armBrightnessTimer(UInt32 delayMS)
{
    IOLockLock(timerLock);
    if (brightnessTimer) {
        brightnessTimer->cancelTimeout();
        brightnessTimer->setTimeoutMS(delayMS);
    }
    IOLockUnlock(timerLock);
}

// The read and the display search inside it rewrite shared fields, and the handlers and the
// timer action reach it from different threads: one read at a time.
SInt8 Marvane::readPanelLevel()
{
    IOLockLock(panelLock);
    ReadApplePanelBrightnessValue();
    SInt8 level = brightnessLevel;
    IOLockUnlock(panelLock);
    return level;
}

void Marvane::brightnessTimerFired(OSObject *owner, IOTimerEventSource *)
{
    Marvane *driver = OSDynamicCast(Marvane, owner);
    if (driver)
        driver->ControlScreenBrightness();
}

// Key and count are read anew for every press, so a handler that runs during the burst
// changes the rest of it.
void Marvane::ControlScreenBrightness()
{
    if (keyboardDevice && loadByte(&brightnessSteps)) {
        UInt32 sent = 0;
        do {
            sendKey(loadByte(&brightnessKey));
            IOSleep(finerBrightnessControl ? kFinerPauseAfterPressMS : kPauseAfterPressMS);
            sent++;
        } while (sent < loadByte(&brightnessSteps));
    }
    readPanelLevel();
}

IOReturn Marvane::brightnessDownPressed()
{
    storeByte(&brightnessSteps, 1);
    storeByte(&brightnessKey, brightnessDownKey());
    armBrightnessTimer(0);
    return kIOReturnSuccess;
}

IOReturn Marvane::brightnessUpPressed()
{
    storeByte(&brightnessSteps, 1);
    storeByte(&brightnessKey, brightnessUpKey());
    armBrightnessTimer(0);
    return kIOReturnSuccess;
}

IOReturn Marvane::raiseBacklightByLevels()
{
    if (!dimBacklightOnACDC) {
        // A firing still pending from a brightness key then sends key code 0.
        storeByte(&brightnessKey, 0);
        return kIOReturnSuccess;
    }
    storeByte(&brightnessKey, brightnessUpKey());
    if (readPanelLevel() <= 0) {
        storeByte(&brightnessSteps, 0);
        return kIOReturnSuccess;
    }
    storeByte(&brightnessSteps, dimBrightnessByLevels);
    if (dimBrightnessByLevels)
        armBrightnessTimer(kDimmingDelayMS);
    return kIOReturnSuccess;
}

IOReturn Marvane::dimBacklightByLevels()
{
    if (!dimBacklightOnACDC) {
        storeByte(&brightnessKey, 0);
        return kIOReturnSuccess;
    }
    storeByte(&brightnessKey, brightnessDownKey());
    SInt32 level = readPanelLevel();
    if (level <= 0) {
        storeByte(&brightnessSteps, 0);
        return kIOReturnSuccess;
    }

    // Dim by the configured levels while that keeps the level at the threshold or above.
    // With no threshold, a level already below the step count dims by the difference.
    SInt32 levels = dimBrightnessByLevels;
    SInt32 threshold = dimBrightnessThreshold;
    SInt32 presses;
    if (level - levels >= threshold)
        presses = levels;
    else if (threshold != 0)
        presses = 0;
    else
        presses = levels - level;
    if (presses == 0 || level <= presses) {
        storeByte(&brightnessSteps, 0);
        return kIOReturnSuccess;
    }
    storeByte(&brightnessSteps, static_cast<UInt8>(presses));
    armBrightnessTimer(kDimmingDelayMS);
    return kIOReturnSuccess;
}

void Marvane::repeatBrightnessStepsUp()
{
    storeByte(&brightnessKey, brightnessUpKey());
    if (loadByte(&brightnessSteps))
        armBrightnessTimer(0);
}
