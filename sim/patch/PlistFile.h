#pragma once
// An XML property list that its owner hands the simulator (a patch's fragment, an owner's
// config.plist), read into libplist only once it is known not to break it: libplist aborts on a
// NUL byte in a string and recurses once a level of nesting.
#include <plist/plist.h>

#include <filesystem>
#include <memory>

namespace sim {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// As OpenCore's own parser bounds it; a config.plist nests 6 deep.
constexpr size_t kPlistDepthLimit = 32;

// The root dictionary of `file`, a regular file (a link there is followed) of at most 4 MiB.
// Throws PatchError naming the file and, where it can, the line: a NUL byte, elements nested
// deeper than 32, no XML property list holding a dictionary.
Plist readPlistFile(const std::filesystem::path &file);

} // namespace sim
