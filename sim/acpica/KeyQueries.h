#pragma once
// Which of a notebook's own EC queries a hotkey runs: the one that sets the key's event bit
// (read back through VPCR), or that notifies the VPC device with the key's own code, or for a
// brightness key, failing that, the display output with its step (0x86 up, 0x87 down). Where
// VPCR reads the event word from EC memory and no query sets the bit, the EC's own firmware
// puts the bit into EC registers 16 and 26 and raises the query that notifies the VPC device
// with 0x80 and sets no bit of its own. A query that notifies the AC adapter is the charger's,
// not a key's, whatever bits it sets.
#include "sim/acpica/EcQuery.h"

#include <cstdint>
#include <string>

namespace sim {

struct KeyRoute {
    const EcQuery *query = nullptr;  // null: the key does not reach the driver
    // The bit goes into the EC model's event registers before the query runs.
    bool eventInEcMemory = false;
    // Why the key does not reach the driver, when it does not.
    std::string why;
    // A query of the AC adapter that sets the key's event bit: plugging in the charger or
    // pulling it does what the key does. Never the key's own query.
    const EcQuery *byCharger = nullptr;
};

// `event` is the key's event bit, or 0 for a key that notifies `code` itself.
KeyRoute routeOfKey(const EcQueryFinding &finding, uint16_t event, uint32_t code);

// "\_SB.PCI0.LPCB.EC0._Q28 (DSDT SNB-CPT): 0x80 to the VPC device, 0x80 to \_SB.ADP1".
std::string describeQuery(const EcQueryFinding &finding, const EcQuery &query);

} // namespace sim
