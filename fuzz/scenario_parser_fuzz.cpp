// Feeds arbitrary text to the scenario parser as a script: it reads every line or stops at the
// first bad one with a SourceError, nothing else; and the message, as it is echoed, holds no
// byte that could break its line.
#include "sim/scenario/Printable.h"
#include "sim/scenario/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        sim::Script script(in, "fuzz.scenario");
    } catch (const sim::SourceError &error) {
        for (char c : sim::printable(error.text()))
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                std::abort();
    }
    return 0;
}
