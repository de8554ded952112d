#pragma once
// Finds what each of a notebook's EC query methods does, once per dump: each runs on a second
// interpreter of the same tables, as its EC raising it would, and the event word is read back
// right after through the VPC device's own VPCW and VPCR, as the driver reads it.
#include "sim/acpica/EcQuery.h"

namespace sim {

class AcpiExecFirmware;

// Leaves `tables` as they were. Throws FirmwareError when the second interpreter breaks down.
EcQueryFinding probeEcQueries(const AcpiExecFirmware &tables);

} // namespace sim
