#include "sim/text/InputFile.h"

#include "sim/text/SourceError.h"

#include <filesystem>

namespace sim {

std::ifstream openInputFile(const std::string &path, const std::string &what)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string refusal = "cannot read this " + what;
    if (error == std::errc::no_such_file_or_directory || (!error && !std::filesystem::exists(status)))
        throw SourceError({path, 0}, refusal + ": no such file");
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status) &&
        !std::filesystem::is_regular_file(status))
        throw SourceError({path, 0}, refusal + ": it is no regular file (a device or a pipe may never end)");
    std::ifstream file;
    // A directory, or a path whose status could not be read, stays unopened and gets the plain
    // refusal below.
    if (std::filesystem::is_regular_file(status))
        file.open(path, std::ios::binary);
    if (!file.is_open())
        throw SourceError({path, 0}, refusal);
    return file;
}

std::string readInputFile(const std::string &path, const std::string &what, size_t maxBytes)
{
    std::ifstream file = openInputFile(path, what);
    // Refused before it is read: a sparse file may say gigabytes. The read is bounded too, as
    // the file may grow meanwhile.
    const SourceError tooLong({path, 0}, "this " + what + " is longer than " + std::to_string(maxBytes) + " bytes");
    std::error_code error;
    if (uintmax_t size = std::filesystem::file_size(path, error); !error && size > maxBytes)
        throw tooLong;
    // One byte more than allowed: with a limit of 10, reading an 11th byte proves the file too
    // long.
    std::string text(maxBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad())
        throw SourceError({path, 0}, "cannot read this " + what + ": read error");
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > maxBytes)
        throw tooLong;
    return text;
}

} // namespace sim
