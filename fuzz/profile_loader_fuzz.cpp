// Feeds arbitrary text to the TOML profile loader: it gives a profile or a SourceError that names
// a line of the text, nothing else.
#include "sim/profiles/Profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    try {
        sim::parseProfile(text, "fuzz.toml");
    } catch (const sim::SourceError &error) {
        long lines = std::count(text.begin(), text.end(), '\n') + 1;
        if (error.where().file != "fuzz.toml" || error.where().line < 0 || error.where().line > lines)
            std::abort();
    }
    return 0;
}
