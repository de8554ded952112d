#pragma once
// The driver's log lines, each printf format defined once: the driver's IOLog calls print them,
// and the simulator reads the log by them (which line tells a failure), so that rewording a
// line changes both together. Plain C++ over <stdint.h>, as HotkeyNotifications.h. The formats
// are arrays, not pointers, so that the compiler still checks each call's arguments.
#include <stdint.h>

// The start.
static constexpr char kLogBanner[] = "Marvane v1.2 - Fn hotkeys for Lenovo notebooks\n";
static constexpr char kLogStartFailed[] = "%s: Error loading kext\n";
static constexpr char kLogNubNotCreated[] = "%s: Error creating keyboardDevice\n";
static constexpr char kLogModelUnread[] = "%s: Failed to get the Notebook model\n";
// The model line comes in two pieces: this, then one of the series' names.
static constexpr char kLogModelIs[] = "%s: Notebook model is";
static constexpr char kLogModelSeries0[] = " Lenovo Series Gxxx/Zxxx.\n";
static constexpr char kLogModelSeries1[] = " Lenovo Series Gxx/Zxx.\n";
static constexpr char kLogModelSeries2[] = " Lenovo Series Txx.\n";
static constexpr char kLogModelUnknown[] = " Unknown Lenovo series, assuming Zxx/Gxx.\n";

// The EC mailbox.
static constexpr char kLogVpcWriteFailed[] = "%s: Failed write to VPC\n";
static constexpr char kLogVpcReadFailed[] = "%s: Failed read from VPC\n";
static constexpr char kLogEcWriteTimeout[] = "%s: Timeout in EC write\n";
static constexpr char kLogEcReadTimeout[] = "%s: Timeout in EC read\n";
static constexpr char kLogDeviceStatusUnread[] = "%s: Failed to read device status\n";

// Device control: the radios' methods ("WiFi", "Bluetooth"), the plain EC route, the fan, the
// battery conservation and the hotkey mode.
static constexpr char kLogRadioToggled[] = "%s: %s %s (0x%llx)\n";
static constexpr char kLogRadioToggleFailed[] = "%s: Failed to Toggle %s\n";
static constexpr char kLogDeviceSet[] = "%s: %s device %s (0x%x)\n";
static constexpr char kLogDeviceSetFailed[] = "%s: Failed to set %s device status\n";
static constexpr char kLogFanAutoControl[] = "%s: Fan auto control mode %s (0x%llx)\n";
static constexpr char kLogFanAutoControlFailed[] = "%s: Failed to disable auto fan control\n";
static constexpr char kLogFanMode[] = "%s: Fan mode to set 0x%x\n";
static constexpr char kLogConservationBySbcm[] = "%s: Custom Toggle for Battery conservation mode...\n";
static constexpr char kLogConservationSbcmSet[] = "%s: Battery conservation mode %s (0x%llx)\n";
static constexpr char kLogConservationSbcmFailed[] = "%s: Failed to Toggle Battery conservation mode\n";
static constexpr char kLogConservationBySbmc[] = "%s: Lenovo Toggle for Battery conservation mode...\n";
static constexpr char kLogConservationSbmcSet[] = "%s: Battery conservation mode %s\n";
static constexpr char kLogConservationSbmcFailed[] = "%s: Failed to enable battery conservation mode\n";
static constexpr char kLogHotkeyMode[] = "%s: Hotkey mode %s (0x%llx)\n";
static constexpr char kLogHotkeyModeFailed[] = "%s: Failed to Toggle Hotkey mode\n";

// The dump of the EC: a switch as On or Off, any other register as its value.
static constexpr char kLogDumpSwitch[] = "%s: %s %s (0x%llx)\n";
static constexpr char kLogDumpValue[] = "%s: %s 0x%llx\n";

// The notification dispatch.
static constexpr char kLogUnknownEvent[] = "%s: Unknown event 0x%x\n";
static constexpr char kLogConservationStateUnread[] = "%s: Failed to get the battery conservation mode state\n";
static constexpr char kLogConservationState[] =
    "%s: Current battery conservation mode State %s (Status 0x%llx), State found %s\n";
static constexpr char kLogTouchpadStatus[] = "%s: Touchpad Status %s (%llx)\n";

// The panel, the display entry and the devices the driver listens to beside its own.
static constexpr char kLogRegistryRootMissing[] = "%s: Failed to get object for IOReg root\n";
static constexpr char kLogBuildVersionMissing[] = "%s: Failed to get IOKitBuildVersion\n";
static constexpr char kLogIntelBacklightMissing[] = "%s: Failed to find Intel display backlight entry for %s\n";
static constexpr char kLogNvidiaBacklightMissing[] = "%s: Failed to find nvidia display backlight entry for %s\n";
static constexpr char kLogGpuMissing[] = "%s: GPU device not found\n";
static constexpr char kLogDisplayParametersMissing[] = "%s: Cannot find the dictionary IODisplayParameters\n";
static constexpr char kLogBrightnessMissing[] = "%s: Cannot find the dictionary brightness\n";
static constexpr char kLogLaterDevicesUnheard[] = "%s: Failed to listen to ACPI devices published later\n";
static constexpr char kLogAcpiPlaneUnwalked[] = "%s: Failed to walk the ACPI plane\n";
static constexpr char kLogPowerSourceUnread[] = "%s: Failed to read the power source from %s\n";
static constexpr char kLogTooManyListened[] = "%s: Failed to listen to %s: too many devices\n";
static constexpr char kLogListenFailed[] = "%s: Failed to listen to %s\n";

// The virtual keyboard.
static constexpr char kLogKeyboardNotStarted[] = "%s: Failed to load..\n";

// The lines that tell of a failure: a line is one exactly when it is an instance of one of
// these. Every other format above tells what the driver did or found.
static constexpr const char *kLogFailureFormats[] = {
    kLogStartFailed,
    kLogNubNotCreated,
    kLogModelUnread,
    kLogVpcWriteFailed,
    kLogVpcReadFailed,
    kLogEcWriteTimeout,
    kLogEcReadTimeout,
    kLogDeviceStatusUnread,
    kLogRadioToggleFailed,
    kLogDeviceSetFailed,
    kLogFanAutoControlFailed,
    kLogConservationSbcmFailed,
    kLogConservationSbmcFailed,
    kLogHotkeyModeFailed,
    kLogConservationStateUnread,
    kLogRegistryRootMissing,
    kLogBuildVersionMissing,
    kLogIntelBacklightMissing,
    kLogNvidiaBacklightMissing,
    kLogGpuMissing,
    kLogDisplayParametersMissing,
    kLogBrightnessMissing,
    kLogLaterDevicesUnheard,
    kLogAcpiPlaneUnwalked,
    kLogPowerSourceUnread,
    kLogTooManyListened,
    kLogListenFailed,
    kLogKeyboardNotStarted,
};
