#pragma once
// Names that ACPICA repaired in a notebook's tables: a character that no ACPI name may hold is
// shown as '*' ("\_SB.FX0*"), and found by that name too, since the interpreter repairs the
// names it looks up the same way. iasl takes no '*', so a table of the harness's own that names
// such an object is written with a placeholder segment in its place, which is put back into
// the compiled table.
#include <filesystem>
#include <map>
#include <string>

namespace sim {

class RepairedNames {
public:
    // The path with each repaired segment in it replaced by its placeholder.
    std::string inAsl(const std::string &path);
    // Puts the repaired segments back into the table compiled from that ASL, and makes its
    // checksum good again.
    void restore(const std::filesystem::path &table) const;

private:
    std::map<std::string, std::string> placeholders_; // by repaired segment
};

} // namespace sim
