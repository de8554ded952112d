#include "sim/profiles/Preference.h"

#include "sim/text/Joined.h"
#include "sim/text/Number.h"

#include <host/Module.h>
#include <host/Objects.h>

#include <libkern/c++/OSContainers.h>

#include <algorithm>
#include <stdexcept>

extern "C" kmod_info_t kmod_info;

namespace sim {

PreferenceValue parsePreferenceValue(const std::string &text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    uint64_t number = 0;
    switch (parseUnsigned(text, number)) {
    case NumberForm::Number:
        return number;
    case NumberForm::TooLarge:
        throw std::out_of_range("\"" + text + "\" does not fit in 64 bits");
    case NumberForm::NotANumber:
        break;
    }
    return text;
}

const std::vector<std::string> &driverPreferenceKeys()
{
    static const std::vector<std::string> keys = [] {
        // The module as the kernel would read it, before any notebook has loaded it.
        host::Module module(MARVANE_INFO_PLIST, kmod_info);
        OSDictionary *personality = module.personality("Marvane");
        OSDictionary *preferences =
            personality ? OSDynamicCast(OSDictionary, personality->getObject("Preferences")) : nullptr;
        std::vector<std::string> names;
        if (preferences)
            for (const auto &[key, value] : host::entriesOf(preferences))
                names.push_back(key);
        return names;
    }();
    return keys;
}

bool isDriverPreference(const std::string &key)
{
    const std::vector<std::string> &keys = driverPreferenceKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string noPreferenceKey(const std::string &key)
{
    return "the driver's Preferences have no key \"" + key + "\" (the keys are " +
           joined(driverPreferenceKeys(), ", ") + ")";
}

OSObject *preferenceObject(const PreferenceValue &value)
{
    if (const bool *flag = std::get_if<bool>(&value)) {
        OSBoolean *object = *flag ? kOSBooleanTrue : kOSBooleanFalse;
        object->retain();
        return object;
    }
    if (const uint64_t *number = std::get_if<uint64_t>(&value))
        return OSNumber::withNumber(*number, 64);
    return OSString::withCString(std::get<std::string>(value).c_str());
}

} // namespace sim
