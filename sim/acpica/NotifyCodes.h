#pragma once
// The notification codes that a notebook's EC queries send: the driver's own, which reach it
// through the VPC device, and the ACPI video extension's brightness steps, which a display
// output device gets instead, and the AC adapter's change of power source.
#include "core/HotkeyNotifications.h"
#include "core/PanelAndAdapter.h"

#include <cstdint>
