#include "sim/profiles/Preference.h"

#include "sim/scenario/Number.h"

#include <host/Module.h>

#include <libkern/c++/OSContainers.h>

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

bool isDriverPreference(const std::string &key)
{
    // The module as the kernel would read it, before any notebook has loaded it.
    host::Module module(MARVANE_INFO_PLIST, kmod_info);
    OSDictionary *personality = module.personality("Marvane");
    OSDictionary *preferences = personality ? OSDynamicCast(OSDictionary, personality->getObject("Preferences")) : nullptr;
    return preferences && preferences->getObject(key.c_str());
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
