#include "sim/acpica/TempFolder.h"

#include "sim/acpica/FirmwareError.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace sim {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marvane-acpica-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw FirmwareError("cannot create a temporary folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace sim
