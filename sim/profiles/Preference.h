#pragma once
// One value for the driver personality's "Preferences", typed the way a person writes it.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class OSObject;

namespace sim {

using PreferenceValue = std::variant<bool, uint64_t, std::string>;

// "true"/"false" a boolean, a decimal or 0x number a number, anything else a string, so that a
// mistyped value reaches the driver as it was typed. Throws std::out_of_range for a number that
// does not fit in 64 bits.
PreferenceValue parsePreferenceValue(const std::string &text);
// The keys of the driver personality's "Preferences", in its order (only those can be
// overridden), read once from the module's Info.plist.
const std::vector<std::string> &driverPreferenceKeys();
bool isDriverPreference(const std::string &key);
// What is wrong with a key the personality lacks: "the driver's Preferences have no key ...",
// with the keys it has.
std::string noPreferenceKey(const std::string &key);
// The kernel object the personality holds: OSBoolean, OSNumber (64 bits) or OSString; returned
// with a reference.
OSObject *preferenceObject(const PreferenceValue &value);

} // namespace sim
