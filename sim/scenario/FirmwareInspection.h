#pragma once
// What a notebook's own tables mean for the driver, told to the notebook's owner: where the
// VPC device is, which of the driver's methods it has, the route each operation will take,
// and how the driver's start went on it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The report, one line each. Throws FirmwareError for a dump that cannot be loaded or run
// (no VPC device among them).
std::vector<std::string> inspectFirmware(const std::filesystem::path &dump);

// The notification that a hotkey makes the firmware send the VPC device: the first value
// that one of the EC's query methods sends it (as AcpiExecFirmware::queryNotifications()
// finds them), else `plain`.
uint32_t hotkeyNotification(const std::map<std::string, std::vector<uint32_t>> &queryNotifications, uint32_t plain);

} // namespace sim
