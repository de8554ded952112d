#pragma once
// The ACPI methods of the notebook's hotkey device, over its embedded controller.
//
// VPCR(slot) and VPCW(slot, value) reach the EC mailbox and are always there. Every other
// method can be taken away (a notebook model without it); all are present at first.
// A wrong argument count or an argument the method does not accept fails the evaluation;
// a name the device does not have is absent.
#include "sim/firmware/EmbeddedController.h"

#include <host/AcpiFirmware.h>

#include <set>
#include <string>
#include <vector>

namespace sim {

class NotebookFirmware : public host::AcpiFirmware {
public:
    explicit NotebookFirmware(EmbeddedController &ec);

    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;

    // The methods a notebook model may lack.
    static const std::vector<std::string> &optionalMethods();
    // Every method the driver evaluates: the mailbox's, then the optional ones.
    static const std::vector<std::string> &methodNames();
    // VPCR or VPCW, which are always there: the EC is reached only through them.
    static bool isMailbox(const std::string &name);
    // Throws std::invalid_argument for a name that is not an optional method.
    void setPresent(const std::string &method, bool present);

    // What GNBM answers.
    uint64_t series() const { return series_; }
    void setSeries(uint64_t series) { series_ = series; }

    bool conservation() const { return conservation_; }
    void setConservation(bool on) { conservation_ = on; }
    // 14 or 15 once SALS has set it, 0 before.
    uint64_t hotkeyMode() const { return hotkeyMode_; }
    bool autoFanControl() const { return autoFanControl_; }

    // States the notebook keeps in EC registers.
    bool wifiOn() const;
    bool bluetoothOn() const;
    bool fanSwitchOn() const;
    uint8_t fanMode() const;
    void setFanMode(uint8_t mode);

private:
    struct Method;
    static const std::vector<Method> &methods();

    int config(const std::vector<host::AcpiArgument> &, uint64_t &result);
    int notebookSeries(const std::vector<host::AcpiArgument> &, uint64_t &result);
    int readMailbox(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int writeMailbox(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int setWifi(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int setBluetooth(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int setConservationMode(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int switchConservationMode(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int conservationMode(const std::vector<host::AcpiArgument> &, uint64_t &result);
    int setHotkeyMode(const std::vector<host::AcpiArgument> &args, uint64_t &result);
    int setAutoFanControl(const std::vector<host::AcpiArgument> &args, uint64_t &result);

    const Method *find(const std::string &name) const;

    EmbeddedController &ec_;
    std::set<std::string> absent_;
    uint64_t series_ = 0;
    bool conservation_ = false;
    uint64_t hotkeyMode_ = 0;
    bool autoFanControl_ = true;
};

} // namespace sim
