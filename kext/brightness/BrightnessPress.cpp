// One brightness press can reach the driver twice: from a display output (0x86, 0x87) and
// from the hotkey device (18, 17), on a notebook whose firmware, patched or not, notifies both
// from the one EC query. The second of the two is the same press, and steps nothing.
#include "Marvane.h"
#include "core/HotkeyNotifications.h"

#include <kern/clock.h>

// The two notifications of one press come from one EC query, back to back; two presses of a
// finger come farther apart. A held key's repeats may come closer, but each repeat's first
// notification finds the last press already paired and steps. Absolute time counts
// nanoseconds on x86_64.
static const UInt64 kSamePressWindow = 50ULL * 1000 * 1000;  // 50 ms

IOReturn Marvane::brightnessKeyHeard(BrightnessSource source, UInt8 code)
{
    uint64_t now;
    clock_get_uptime(&now);
    BrightnessPress &last = lastBrightnessPress;
    bool samePress = last.source != 0 && last.source != source && !last.paired && last.code == code &&
                     now - last.heardAt <= kSamePressWindow;
    if (samePress) {
        last.paired = true;
        return kIOReturnSuccess;
    }
    last.heardAt = now;
    last.source = source;
    last.code = code;
    last.paired = false;
    return code == kNotifyBrightnessUp ? brightnessUpPressed() : brightnessDownPressed();
}
