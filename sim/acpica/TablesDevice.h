#pragma once
// Another device of a notebook's own tables than the VPC device, as the firmware behind its
// host nub: a display output (it has _BCM) or the AC adapter (its _PSR answers the power
// source). Its methods run on the notebook's interpreter, as the kernel would run them.
#include "sim/acpica/AcpiExecFirmware.h"

#include <host/AcpiFirmware.h>

#include <string>
#include <vector>

namespace sim {

// The devices of the tables that have a method of that name ("_BCM"), in namespace order.
std::vector<std::string> devicesWithMethod(AcpiExecFirmware &tables, const std::string &method);

class TablesDevice : public host::AcpiFirmware {
public:
    // `methods`: the device's methods that the driver may ask for, as the tables have them.
    TablesDevice(AcpiExecFirmware &tables, std::string path, std::vector<std::string> methods);

    const std::string &path() const { return path_; }

    bool hasObject(const std::string &name) override;
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &args, uint64_t &result) override;

private:
    AcpiExecFirmware &tables_;
    std::string path_;
    std::vector<std::string> methods_;
};

} // namespace sim
