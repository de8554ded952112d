#pragma once
// The notification codes that a notebook's EC queries send: the driver's own, which reach it
// through the VPC device, and the ACPI video extension's brightness steps, which a display
// output device gets instead.
#include <cstdint>

namespace sim {

constexpr uint32_t kNotifyHotkey = 0x80;  // read the event word
constexpr uint32_t kNotifyBrightnessDown = 0x11;
constexpr uint32_t kNotifyBrightnessUp = 0x12;
constexpr uint32_t kNotifyPowerSourceAc = 0x57;       // raise the backlight
constexpr uint32_t kNotifyPowerSourceBattery = 0x58;  // dim it
constexpr uint32_t kNotifyDisplayBrightnessUp = 0x86;
constexpr uint32_t kNotifyDisplayBrightnessDown = 0x87;

} // namespace sim
