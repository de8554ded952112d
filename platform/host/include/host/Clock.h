#pragma once
// The wall clock that clock_get_system_microtime reads: the virtual time plus a settable base,
// so that tests can put the system clock anywhere, or set it back.
#include <cstdint>

namespace host {

void setSystemClockBase(uint64_t micros);
// The system time now, in microseconds.
uint64_t systemMicros();

} // namespace host
