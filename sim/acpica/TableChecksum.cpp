#include "sim/acpica/TableChecksum.h"

namespace sim {

namespace {

constexpr size_t kChecksumAt = 9;

} // namespace

bool fixTableChecksum(std::string &bytes) {
    if (bytes.size() <= kChecksumAt)
        return false;
    unsigned char sum = 0;
    bytes[kChecksumAt] = 0;
    for (char byte : bytes)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(byte));
    bytes[kChecksumAt] = static_cast<char>(-sum);
    return true;
}

} // namespace sim
