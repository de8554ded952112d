#pragma once
// How the keyboard base class hands its events to the observer of host/Keyboard.h.
#include <host/Keyboard.h>

#include <vector>

namespace host {

void reportKeyboardEvents(const std::vector<KeyboardEvent> &events);

} // namespace host
