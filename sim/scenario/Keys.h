#pragma once
// The notebook's keys, one table for the press command and the verdict: each key's name, what
// the notebook does for it, its row in the verdict and what shows that the driver acted on it;
// and the one route by which a key is pressed, on the modelled firmware or the notebook's own.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQuery.h"
#include "sim/machine/Notebook.h"
#include "sim/patch/PatchDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the driver does when it acts on a key, as the run's events show it.
enum class KeyEffect {
    RadiosSwitched,     // SWFD or SBTD evaluated, or EC register 21 or 23 written
    TouchpadSwitched,   // EC register 28 written
    FanSwitched,        // EC register 34 written or SFCM evaluated
    ConservationSet,    // SBCM or SBMC evaluated
    EventWordRead,      // the event word the driver read holds the key's bit: it acts on it unseen
    OsSeesKey,          // the OS sees a key from the driver's keyboard
    PanelRose,          // the OS raised the panel's brightness
    PanelFell,          // it lowered it
};

struct Key {
    const char *name;     // the press command's word: "radio"
    const char *feature;  // its verdict row: "radio key"
    uint16_t event;       // its EC event bit, or 0 for a key that notifies `code` itself
    uint32_t code;
    const char *does;     // what the driver makes of it, for help
    KeyEffect shows;
    int presses;          // in the verdict: the fan key steps on every second one
    // The methods whose missing value explains a failure line of it.
    std::vector<const char *> methods{};
    // The ACPI patch makes it reach the driver through queries of that effect.
    std::optional<QueryEffect> patchedBy{};
};

// Every key, in the verdict's order.
const std::vector<Key> &notebookKeys();
// The key of that name, or null.
const Key *findKey(const std::string &name);

// The notebook's own tables, where it runs them, and what the probe found of their queries.
struct OwnFirmware {
    AcpiExecFirmware &tables;
    const EcQueryFinding &queries;
};

// What the notebook does for keys pressed together. On its own tables each key runs its own
// EC query (see pressOwnKey()); on the modelled firmware the event keys share one notification
// of the VPC device, and each other key is a notification of its own, sent where its route
// goes. Answers the sim lines that tell what went where.
std::vector<std::string> pressKeys(Notebook &notebook, const OwnFirmware *own, const std::vector<const Key *> &keys);

} // namespace sim
