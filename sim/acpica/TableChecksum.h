#pragma once
// An ACPI table's checksum, the byte at 9 of its header, which makes all its bytes sum to 0.
#include <string>

namespace sim {

// Sets it for the table's bytes as they are now; false where they are too few to hold it.
bool fixTableChecksum(std::string &bytes);

} // namespace sim
