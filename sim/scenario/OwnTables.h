#pragma once
// A notebook that runs its own ACPI tables, and what its hotkeys and its AC adapter do there.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQuery.h"
#include "sim/acpica/KeyQueries.h"
#include "sim/machine/Notebook.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// A fresh notebook whose hotkey device runs `tables`, named as the tables name it, and whose
// EC the tables serve from now on; beside it, the tables' display outputs and AC adapters,
// the adapters' bit of EC memory set as on AC power. The tables must outlive it.
std::unique_ptr<Notebook> notebookOnTables(AcpiExecFirmware &tables, host::Mode mode = host::Mode::Deterministic);

// Whether `code` is a change of power source (87 on AC, 88 on battery) rather than a key.
bool isPowerSource(uint32_t code);

// The query that a key runs (see routeOfKey()), or for a change of power source the first
// query that notifies the AC adapter, as the notebook's EC raises it.
KeyRoute ownKeyRoute(const EcQueryFinding &queries, uint16_t event, uint32_t code);

// What the notebook does for a hotkey: its own EC query for the key runs and the driver gets
// the notifications that it sends the VPC device, the display outputs and the AC adapters. `event` is the key's event bit, or 0 for a
// key that notifies `code` itself. For a change of power source, the EC first sets or clears
// the bit that the adapter's _PSR reads, then the adapter's queries run in order until one
// notifies it without aborting; the line names those before it. Answers what happened, as the transcript's sim line
// tells it.
std::string pressOwnKey(Notebook &notebook, AcpiExecFirmware &tables, const EcQueryFinding &queries,
                        const std::string &name, uint16_t event, uint32_t code);

} // namespace sim
