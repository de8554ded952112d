#pragma once
// The notification codes that a notebook's EC queries send: the driver's own, which reach it
// through the VPC device, and the ACPI video extension's brightness steps, which a display
// output device gets instead.
#include "core/HotkeyNotifications.h"

#include <cstdint>

namespace sim {

constexpr uint32_t kNotifyDisplayBrightnessUp = 0x86;
constexpr uint32_t kNotifyDisplayBrightnessDown = 0x87;

} // namespace sim
