#pragma once
// A notebook's firmware could not be loaded or run: a bad dump, tables that do not load,
// a missing tool, or an interpreter that stopped answering.
#include <stdexcept>
#include <string>

namespace sim {

class FirmwareError : public std::runtime_error {
public:
    explicit FirmwareError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace sim
