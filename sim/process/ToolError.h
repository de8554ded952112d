#pragma once
// A program that the simulator runs could not be run or did not answer: a missing tool, a child
// that stopped answering, a temporary file that could not be written.
#include <stdexcept>
#include <string>

namespace sim {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace sim
