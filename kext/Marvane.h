#pragma once
// The driver of the notebook's ACPI hotkey device: the record every operation works on.
#include <IOKit/IOLib.h>
#include <IOKit/IOService.h>
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/acpi/IOACPIPlatformDevice.h>

class VeVovoRORovirizuDevice;

// A display output or an AC adapter that the driver listens to (see core/AcpiListening.cpp).
struct AcpiListener {
    IOACPIPlatformDevice *device;  // counted while listened to
    IONotifier *interest;          // the driver's general interest in it, until stop
    UInt8 kind;                    // kListenDisplayOutput or kListenAcAdapter
    UInt8 powerSource;             // an adapter's last _PSR answer: 1 AC, 0 battery, or unknown
};

// Where a brightness key was heard from: one press may reach the driver from both.
enum BrightnessSource : UInt8 {
    kBrightnessFromHotkeyDevice = 1,
    kBrightnessFromDisplayOutput = 2,
};

// The last brightness press that the driver stepped.
struct BrightnessPress {
    UInt64 heardAt;  // absolute time
    UInt8 source;    // a BrightnessSource; 0 before the first press
    UInt8 code;      // the hotkey device's code of its direction, 17 or 18
    bool paired;     // already taken together with the other source's notification
};

// Enough for every display output with _BCM and every adapter a notebook has.
static const UInt32 kMaxAcpiListeners = 8;

class Marvane : public IOService {
    OSDeclareDefaultStructors(Marvane)

public:
    void free() override;
    bool init(OSDictionary *dictionary = 0) override;
    IOService *probe(IOService *provider, SInt32 *score) override;
    bool start(IOService *provider) override;
    void stop(IOService *provider) override;
    IOReturn message(UInt32 type, IOService *provider, void *argument = 0) override;
    IOReturn setPowerState(unsigned long powerStateOrdinal, IOService *whatDevice) override;

    // EC access through the VPC mailbox methods.
    IOReturn writeVPC(UInt8 slot, UInt64 value);
    IOReturn readVPC(UInt8 slot, UInt64 *value);
    IOReturn readEC(UInt8 reg, UInt64 *value);
    IOReturn writeEC(UInt8 reg, UInt64 value);
    IOReturn getDeviceState(UInt8 reg, UInt64 *value);
    void checkStatusForAll();

    // Device control.
    void setDeviceState(UInt8 id, UInt8 state, const char *name);
    void toggleHotKeyMode();

    // Panel display lookup.
    void detectOSXVersion();
    bool FindGPUDeviceEntry();
    bool FindDisplayEntry();

    // Brightness stepping: the panel read, the timer's action and the notification handlers.
    void ReadApplePanelBrightnessValue();
    void ControlScreenBrightness();
    static void brightnessTimerFired(OSObject *owner, IOTimerEventSource *sender);
    IOReturn brightnessDownPressed();       // code 17
    IOReturn brightnessUpPressed();         // code 18
    IOReturn raiseBacklightByLevels();      // code 87
    IOReturn dimBacklightByLevels();        // code 88
    void repeatBrightnessStepsUp();         // event bit 0x0010
    // Code 17 or 18 as heard from either source, taking a press heard from both once.
    IOReturn brightnessKeyHeard(BrightnessSource source, UInt8 code);

    // Listening to display outputs and AC adapters: the handlers the kernel calls.
    static bool acpiDevicePublished(void *target, void *refCon, IOService *newService, IONotifier *notifier);
    static IOReturn acpiDeviceNotified(void *target, void *refCon, UInt32 messageType, IOService *provider,
                                       void *messageArgument, vm_size_t argSize);

    // NVRAM.
    void LoadValuesFromNVRAM();
    void saveValueToNVRAM(const char *key, UInt8 value);

    // The record, in declaration order.
    VeVovoRORovirizuDevice *keyboardDevice;
    IOACPIPlatformDevice *acpiDevice;
    IORegistryEntry *displayEntry;
    IOWorkLoop *workLoop;
    bool disableBluetoothAtBoot;
    bool disableWiFiAtBoot;
    UInt8 fanMode;
    UInt8 hotKeyMode;
    UInt8 brightnessKey;
    UInt8 dualFunctionKeysConfig;
    IOTimerEventSource *brightnessTimer;
    SInt8 brightnessLevel;
    UInt8 brightnessSteps;
    char gpuPath[62];
    char displayPath[117];
    char nvidiaGpuPath[88];
    char nvidiaDisplayPath[132];
    char nvidiaBacklightPath[141];
    char pciBridgeClass[16];
    char pciBridgeName[5];
    bool isNvidiaGpu;
    UInt8 dimBrightnessByLevels;
    UInt8 dimBrightnessThreshold;
    UInt8 touchpadEnabled;
    bool makeFnKeysAsFunction;
    bool finerBrightnessControl;
    bool dimBacklightOnACDC;
    bool batteryConservationAtBoot;
    UInt8 batteryConservationMode;
    UInt8 fanKeyToggle;
    SInt32 notebookModel;

    // Locks that keep the driver's three threads apart where the firmware or the record
    // cannot take interleaving; allocated by init, freed by free.
    IOLock *ecLock;        // one EC mailbox transaction at a time
    IOLock *fanModeLock;   // one fan-mode step at a time, and the power-on reset of fanMode
    IOLock *panelLock;     // one panel read (display search included) at a time
    IOLock *keyboardLock;  // keyboardDevice against its release in stop
    IOLock *timerLock;     // brightnessTimer against its creation in start and release in stop
    // Notifications run only from the end of start to the beginning of stop. Each holds
    // notificationLock while it runs, so that stop can wait for the one under way.
    IOLock *notificationLock;
    IOLock *lifecycleLock;  // acceptingNotifications
    bool acceptingNotifications;

    // Stock firmware tells of brightness keys and power-source changes not through the hotkey
    // device but through a display output and the AC adapter: the driver listens to those too.
    bool listenToPanelAndACAdapter;  // preference "ListenToPanelAndACAdapter"; start value true
    IOLock *listenerLock;            // the fields below, against the publish handler and stop
    bool listening;                  // new listeners are taken from start until stop
    IONotifier *publishNotifier;     // hears ACPI devices published after start
    UInt32 listenerCount;
    AcpiListener listeners[kMaxAcpiListeners];
    BrightnessPress lastBrightnessPress;  // written under notificationLock

private:
    // ---- ec/
    IOReturn waitForCommandSlot(bool writing);

    // ---- ec/ device control
    IOReturn evaluateWithByte(const char *method, UInt8 argument, UInt64 *result);
    void setRadioState(UInt8 id, const char *method, const char *label, UInt8 state, const char *name);
    void stepFanMode(UInt8 state);
    void setBatteryConservation(UInt8 state);
    void setPlainDeviceState(UInt8 reg, UInt8 state, const char *name);

    // ---- brightness/
    UInt8 brightnessUpKey() const;
    UInt8 brightnessDownKey() const;
    bool startBrightnessTimer();
    void stopBrightnessTimer();
    void armBrightnessTimer(UInt32 delayMS);
    SInt8 readPanelLevel();

    // ---- core/ listening to display outputs and AC adapters
    void startListening();
    void stopListening();
    void listenTo(IORegistryEntry *entry);
    void acpiListenerNotified(AcpiListener *listener, UInt32 value);
    void powerSourceChanged(AcpiListener *listener);

    // ---- core/
    void sendKey(SInt32 code);
    VeVovoRORovirizuDevice *takeKeyboardDevice();
    void detectNotebookModel();
    void applyBootSettings();
    void undoStart();
    void setAcceptingNotifications(bool accepting);
    bool beginNotification();
    void endNotification();
    IOReturn dispatchNotification(UInt8 code);
    void handleFanKey();
    void handleBatteryKey();
    void handleTouchpadKey(UInt64 *status);
    void handleRadioKey(UInt64 *status);
    void handleEventBit(UInt16 bit, UInt64 *status);
};
