#pragma once
// The folder that `patch -o DIR` writes, which is its owner's: nothing in it is overwritten but a
// set that an earlier run wrote, unchanged; no link is followed; and the set of files appears
// there whole or not at all, also when two runs write it at once.
#include <filesystem>
#include <string>
#include <string_view>

namespace sim {

// Throws PatchError when `folder` cannot take a patch of `dump`: it is the dump's own folder or
// inside it, a symbolic link, no folder, or it holds an entry (named) that is no file of an
// earlier run's set or has been changed since.
void checkPatchFolder(const std::filesystem::path &folder, const std::filesystem::path &dump);

// The files, written into a folder of its own beside `folder` and renamed into its place by
// commit() with a manifest (.marvane-patch) that lets a later run replace them; removed,
// whatever ends the program, if commit() is not reached.
class PatchFolderWriter {
public:
    explicit PatchFolderWriter(const std::filesystem::path &folder);
    ~PatchFolderWriter();
    PatchFolderWriter(const PatchFolderWriter &) = delete;
    PatchFolderWriter &operator=(const PatchFolderWriter &) = delete;

    // Throws PatchError with the system's reason ("No space left on device").
    void write(const std::string &name, std::string_view bytes);
    // Throws PatchError when the folder has been filled meanwhile with what it may not replace.
    void commit();

private:
    void writeFile(const std::string &name, std::string_view bytes);
    [[noreturn]] void fail(const std::string &what) const;

    std::filesystem::path folder_;
    std::filesystem::path staging_;
    std::string manifest_;
};

} // namespace sim
