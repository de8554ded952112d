/*
 * Answers ACPI evaluations from one static table that pairs each method name with an argument
 * count and a handler. evaluate() looks up the name, checks the count and only then runs the
 * handler, so handlers index their arguments without checking again. setPresent() hides optional
 * rows through absent_, which each lookup consults, so a change counts from the next call.
 * Mailbox, radio and fan register states live in the embedded controller, while the series,
 * conservation, hotkey and automatic fan settings are fields of this object.
 */
#include "sim/firmware/NotebookFirmware.h"

#include "ec/DeviceControl.h"
#include "ec/EcRegisters.h"
#include "ec/VpcMethods.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

using Args = std::vector<host::AcpiArgument>;

// One row of the dispatch table. argumentCount is an exact number, not a minimum, and optional
// decides whether setPresent() accepts the name.
struct NotebookFirmware::Method {
    const char *name;
    bool optional;
    size_t argumentCount;
    int (NotebookFirmware::*run)(const Args &, uint64_t &);
};

// Built on first use and constant afterwards, so the row pointers that find() hands out stay
// valid. Two names may share a handler, as both config names do.
const std::vector<NotebookFirmware::Method> &NotebookFirmware::methods() {
    static const std::vector<Method> table = {
        {kVpcReadMethod, false, 1, &NotebookFirmware::readMailbox},
        {kVpcWriteMethod, false, 2, &NotebookFirmware::writeMailbox},
        {kConfigMethod, true, 0, &NotebookFirmware::config},
        {kConfigMethodLegacy, true, 0, &NotebookFirmware::config},
        {kSeriesMethod, true, 0, &NotebookFirmware::notebookSeries},
        {kWifiMethod, true, 1, &NotebookFirmware::setWifi},
        {kBluetoothMethod, true, 1, &NotebookFirmware::setBluetooth},
        {kConservationSetMethod, true, 1, &NotebookFirmware::setConservationMode},
        {kConservationSwitchMethod, true, 1, &NotebookFirmware::switchConservationMode},
        {kConservationStateMethod, true, 0, &NotebookFirmware::conservationMode},
        {kHotkeyModeMethod, true, 1, &NotebookFirmware::setHotkeyMode},
        {kFanControlMethod, true, 1, &NotebookFirmware::setAutoFanControl},
    };
    return table;
}

const std::vector<std::string> &NotebookFirmware::methodNames() {
    static const std::vector<std::string> names = [] {
        // optionalMethods() leaves the mailbox names out, so they are listed by hand; another row
        // that is not optional has to be added here as well.
        std::vector<std::string> all = {kVpcReadMethod, kVpcWriteMethod};
        all.insert(all.end(), optionalMethods().begin(), optionalMethods().end());
        return all;
    }();
    return names;
}

bool NotebookFirmware::isMailbox(const std::string &name) { return name == kVpcReadMethod || name == kVpcWriteMethod; }

const std::vector<std::string> &NotebookFirmware::optionalMethods() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> optional;
        for (const Method &m : methods())
            if (m.optional)
                optional.push_back(m.name);
        return optional;
    }();
    return names;
}

NotebookFirmware::NotebookFirmware(EmbeddedController &ec) : ec_(ec) {}

const NotebookFirmware::Method *NotebookFirmware::find(const std::string &name) const {
    auto it = std::find_if(methods().begin(), methods().end(), [&](const Method &m) { return name == m.name; });
    // A hidden method gives the same null as an unknown name, so callers cannot tell the two
    // apart.
    if (it == methods().end() || absent_.count(name))
        return nullptr;
    return &*it;
}

bool NotebookFirmware::hasObject(const std::string &name) { return find(name) != nullptr; }

int NotebookFirmware::evaluate(const std::string &name, const Args &args, uint64_t &result) {
    const Method *method = find(name);
    if (!method)
        return host::kAcpiNotFound;
    // Presence is tested before the count: setWifi's method called without arguments gives
    // kAcpiError while present, but kAcpiNotFound once hidden. Neither failure touches result.
    if (args.size() != method->argumentCount)
        return host::kAcpiError;
    return (this->*method->run)(args, result);
}

void NotebookFirmware::setPresent(const std::string &method, bool present) {
    const auto &optional = optionalMethods();
    // The name is checked before absent_ changes, so a refused call has no effect. Mailbox names
    // are refused here too, which keeps them present.
    if (std::find(optional.begin(), optional.end(), method) == optional.end())
        throw std::invalid_argument("no optional firmware method named \"" + method + "\"");
    // absent_ is a set, so repeating a call with the same state changes nothing.
    if (present)
        absent_.erase(method);
    else
        absent_.insert(method);
}

// Any nonzero register value counts as on, not just 1.
bool NotebookFirmware::wifiOn() const { return ec_.reg(kEcWifiState) != 0; }
bool NotebookFirmware::bluetoothOn() const { return ec_.reg(kEcBluetoothState) != 0; }
bool NotebookFirmware::fanSwitchOn() const { return ec_.reg(kEcFanSwitch) != 0; }
uint8_t NotebookFirmware::fanMode() const { return ec_.reg(kEcFanMode); }
void NotebookFirmware::setFanMode(uint8_t mode) { ec_.setReg(kEcFanMode, mode); }

int NotebookFirmware::config(const Args &, uint64_t &result) {
    result = 0;
    return host::kAcpiSuccess;
}

int NotebookFirmware::notebookSeries(const Args &, uint64_t &result) {
    result = series_;
    return host::kAcpiSuccess;
}

// The mailbox has two slots; the method rejects any other before it reaches the EC.
int NotebookFirmware::readMailbox(const Args &args, uint64_t &result) {
    // Tested on the argument as given, before it is narrowed to unsigned, so a large value cannot
    // wrap round to a valid slot.
    if (args[0].value > kVpcCommandSlot)
        return host::kAcpiError;
    result = ec_.readSlot(static_cast<unsigned>(args[0].value));
    return host::kAcpiSuccess;
}

int NotebookFirmware::writeMailbox(const Args &args, uint64_t &result) {
    // A refused slot returns before writeSlot(), so the EC sees nothing of it.
    if (args[0].value > kVpcCommandSlot)
        return host::kAcpiError;
    ec_.writeSlot(static_cast<unsigned>(args[0].value), args[1].value);
    result = 0;
    return host::kAcpiSuccess;
}

int NotebookFirmware::setWifi(const Args &args, uint64_t &result) {
    // The EC gets the argument reduced to on or off, while the caller gets it back unreduced: 5
    // switches the radio on and returns 5.
    ec_.change(kEcWifiState, args[0].value != 0);
    result = args[0].value;
    return host::kAcpiSuccess;
}

int NotebookFirmware::setBluetooth(const Args &args, uint64_t &result) {
    ec_.change(kEcBluetoothState, args[0].value != 0);
    result = args[0].value;
    return host::kAcpiSuccess;
}

int NotebookFirmware::setConservationMode(const Args &args, uint64_t &result) {
    conservation_ = args[0].value != 0;
    result = args[0].value;
    return host::kAcpiSuccess;
}

int NotebookFirmware::switchConservationMode(const Args &args, uint64_t &result) {
    // Stricter than setConservationMode(), which takes any number: only the two codes pass, and a
    // refused one leaves conservation_ as it was.
    if (args[0].value != kSbmcConservationOn && args[0].value != kSbmcConservationOff)
        return host::kAcpiError;
    conservation_ = args[0].value == kSbmcConservationOn;
    result = 0;
    return host::kAcpiSuccess;
}

int NotebookFirmware::conservationMode(const Args &, uint64_t &result) {
    // Reports the one flag that both conservation methods and setConservation() write, whichever
    // came last.
    result = conservation_ ? kGbmdConservationOn : 0;
    return host::kAcpiSuccess;
}

int NotebookFirmware::setHotkeyMode(const Args &args, uint64_t &result) {
    // A refused mode leaves hotkeyMode_ alone, so its initial 0 lasts until the first accepted
    // value.
    if (args[0].value != kHotKeyModeEnabled && args[0].value != kHotKeyModeDisabled)
        return host::kAcpiError;
    hotkeyMode_ = args[0].value;
    result = 0;
    return host::kAcpiSuccess;
}

int NotebookFirmware::setAutoFanControl(const Args &args, uint64_t &result) {
    // Kept in this object only; the EC's fan registers are not touched, so fanMode() and
    // fanSwitchOn() do not follow it.
    autoFanControl_ = args[0].value != 0;
    result = args[0].value;
    return host::kAcpiSuccess;
}

} // namespace sim
