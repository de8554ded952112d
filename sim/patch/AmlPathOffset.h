#pragma once
// Where OpenCore finds an ACPI -> Patch entry's Base in a table: its own AML parser, followed
// quirk for quirk, since the offset it finds decides where the patch applies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// "" when OpenCore's lookup takes `base` as a path (segments of 1 to 4 letters, digits or '_',
// after an optional '\'), otherwise what is wrong with it: such a Base is found in no table.
std::string basePathFault(const std::string &base);

// The offset in `table` (header included) of the opcode of the `occurrence`-th object that
// OpenCore's lookup finds at `base`, the second byte for an extended op; nothing where it finds
// none, fails to parse the AML on the way, or the path is malformed. An occurrence of 0 is never
// found, as in OpenCore, which counts it in a byte.
std::optional<size_t> amlPathOffset(const std::vector<uint8_t> &table, const std::string &base, uint8_t occurrence);

} // namespace sim
