#pragma once
// A notebook that runs its own ACPI tables, and what its hotkeys do there.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQuery.h"
#include "sim/machine/Notebook.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// A fresh notebook whose hotkey device runs `tables`, named as the tables name it, and whose
// EC the tables serve from now on. The tables must outlive it.
std::unique_ptr<Notebook> notebookOnTables(AcpiExecFirmware &tables, host::Mode mode = host::Mode::Deterministic);

// What the notebook does for a hotkey: its own EC query for the key runs (see routeOfKey())
// and the driver gets the notifications that it sends the VPC device. `event` is the key's
// event bit, or 0 for a key that notifies `code` itself. Answers what happened, as the
// transcript's sim line tells it.
std::string pressOwnKey(Notebook &notebook, AcpiExecFirmware &tables, const EcQueryFinding &queries,
                        const std::string &name, uint16_t event, uint32_t code);

} // namespace sim
