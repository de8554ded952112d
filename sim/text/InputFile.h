#pragma once
// Files that the user names as the simulator's inputs (scripts, profiles). Only a regular file
// is one: a folder cannot be read, and a device or a pipe may never end.
#include <cstddef>
#include <fstream>
#include <string>

namespace sim {

// Opens the file; throws SourceError "PATH: cannot read this WHAT" for one that is missing,
// unreadable or no regular file.
std::ifstream openInputFile(const std::string &path, const std::string &what);
// The whole file, at most maxBytes long; throws SourceError as openInputFile does, for a longer
// file (refused by its size before it is read) and for a read error.
std::string readInputFile(const std::string &path, const std::string &what, size_t maxBytes);

} // namespace sim
