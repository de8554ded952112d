#pragma once
// A notebook's ACPI patch cannot be made: what to patch is missing or cannot be renamed safely.
#include <stdexcept>
#include <string>

namespace sim {

class PatchError : public std::runtime_error {
public:
    explicit PatchError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace sim
