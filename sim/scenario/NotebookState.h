#pragma once
// The notebook's state as the simulator holds it, for `show`: read from the models directly,
// so that looking makes no ACPI call and no EC transaction.
#include <string>
#include <vector>

namespace sim {

class Notebook;

// One line each: the radios, touchpad, fan and battery conservation, the hotkey mode, the
// panel, the driver's pending timer and the virtual time. `ownTables`: a notebook's own ACPI
// tables run its methods, so the modelled methods' state means nothing.
std::vector<std::string> describeNotebookState(const Notebook &notebook, bool ownTables);

} // namespace sim
