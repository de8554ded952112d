#pragma once
// A file its owner hands the simulator (a patch's fragment and SSDT, an owner's config.plist):
// read whole, only if it is a regular file of bounded size, with the system's reason otherwise.
#include <cstdint>
#include <filesystem>
#include <string>

namespace sim {

// Far beyond any config.plist or SSDT; bounds what an unknown file costs.
constexpr std::uintmax_t kOwnerFileLimit = 4 << 20;

enum class OwnerLinks {
    Followed, // a path the owner typed: a link there is the owner's choice
    Refused,  // a file inside a folder the boot loader reads: a link would lead out of it
};

// Throws PatchError naming the file: "cannot be read: No such file or directory", "is a
// symbolic link", "is no regular file", "is larger than 4 MiB".
std::string readOwnerFile(const std::filesystem::path &file, OwnerLinks links);

} // namespace sim
