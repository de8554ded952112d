#include "sim/acpica/TempFolder.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/process/CleanUp.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace sim {

TempFolder::TempFolder() {
    std::error_code error;
    std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (error)
        throw FirmwareError("cannot create a temporary folder: no temporary directory (" + error.message() +
                            "; see TMPDIR)");
    std::string pattern = (system / "marvane-acpica-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw FirmwareError("cannot create a temporary folder in " + system.string() + ": " +
                            std::string(std::strerror(errno)));
    path_ = pattern;
    cleanup::addFolder(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    cleanup::forgetFolder(path_);
}

} // namespace sim
