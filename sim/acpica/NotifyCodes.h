#pragma once
// The notification codes that a notebook's EC queries send: the driver's own, which reach it
// through the VPC device, and the ACPI video extension's brightness steps, which a display
// output device gets instead, and the AC adapter's change of power source.
#include "core/HotkeyNotifications.h"

#include <cstdint>

namespace sim {

constexpr uint32_t kNotifyDisplayBrightnessUp = 0x86;
constexpr uint32_t kNotifyDisplayBrightnessDown = 0x87;
// ACPI's device-check code, which the AC adapter gets on a change of power source.
constexpr uint32_t kNotifyPowerSourceChanged = 0x80;

} // namespace sim
