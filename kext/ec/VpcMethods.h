#pragma once
// The methods of the notebook's VPC device that the driver evaluates, by their ACPI names:
// one name each, shared by the driver and the simulated notebook. Plain C++, as EcRegisters.h.

// The EC mailbox, which every notebook has: VPCR(slot) reads a slot, VPCW(slot, value) writes one.
static const char kVpcReadMethod[] = "VPCR";
static const char kVpcWriteMethod[] = "VPCW";

static const char kConfigMethod[] = "_CFG";               // the hotkey device's configuration
static const char kConfigMethodLegacy[] = "CFG";          // the same; the driver tries both
static const char kSeriesMethod[] = "GNBM";               // the notebook series
static const char kWifiMethod[] = "SWFD";                 // switches WiFi
static const char kBluetoothMethod[] = "SBTD";            // switches Bluetooth
static const char kConservationSetMethod[] = "SBCM";      // sets battery conservation
static const char kConservationSwitchMethod[] = "SBMC";   // switches it: 3 on, 5 off
static const char kConservationStateMethod[] = "GBMD";    // battery conservation's state
static const char kHotkeyModeMethod[] = "SALS";           // the hotkey mode (14 or 15)
static const char kFanControlMethod[] = "SFCM";           // automatic fan control

