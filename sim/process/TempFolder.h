#pragma once
// A private folder under the system's temporary directory, removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace sim {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes FILE, in a temporary folder, whole; throws ToolError naming the file and why,
// and a full disk as such (its user can make room, or set TMPDIR).
void writeTemporaryFile(const std::filesystem::path &file, std::string_view bytes);
// Whether a tool's output or an error's text says that the disk is full.
bool saysDiskFull(const std::string &text);
// "the temporary directory /tmp is full (...)", for a file written in a TempFolder there.
std::string temporaryDirectoryFull(const std::filesystem::path &file);

} // namespace sim
