// The reader of acpidump text: any input is read or refused with a FirmwareError, and every
// table it reads holds what its rows gave.
#include "sim/acpica/AcpiDumpText.h"
#include "sim/acpica/FirmwareError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        for (const sim::AcpiTable &table : sim::readAcpiDump(std::string_view(reinterpret_cast<const char *>(data), size)))
            if (table.signature.size() != 4 || table.bytes.empty() || table.bytes.size() > size)
                std::abort();
    } catch (const sim::FirmwareError &) {
        // Refused, with its line.
    }
    return 0;
}
