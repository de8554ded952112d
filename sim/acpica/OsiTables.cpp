#include "sim/acpica/OsiTables.h"

#include "sim/acpica/AcpiExecText.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/TableChecksum.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"

#include <fstream>
#include <iterator>
#include <string>

namespace sim {

namespace {

constexpr const char *kOsi = "_OSI";
constexpr const char *kMacosOsi = "MVOS";

// macOS answers "Darwin" and no Windows string; the rest as ACPICA answers it.
constexpr const char *kMacosOsiTable = R"(DefinitionBlock ("", "SSDT", 2, "MARVAN", "MACOSOSI", 1)
{
    Method (\MVOS, 1, NotSerialized)
    {
        If ((Arg0 == "Darwin")) { Return (Ones) }
        If ((Mid (Arg0, Zero, 0x08) == "Windows ")) { Return (Zero) }
        Return (\_OSI (Arg0))
    }
}
)";

std::string readTable(const std::filesystem::path &table) {
    std::ifstream in(table, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof())
        throw FirmwareError("cannot read the table " + table.string());
    return bytes;
}

// The bytes "_OSI" are the name wherever they occur, as a boot loader's rename of them takes
// it: in the dumps of tests/firmware they occur exactly as often as the disassembly calls _OSI.
bool renameOsiCalls(std::string &bytes) {
    bool renamed = false;
    for (size_t at = bytes.find(kOsi); at != std::string::npos; at = bytes.find(kOsi, at + 4)) {
        bytes.replace(at, 4, kMacosOsi);
        renamed = true;
    }
    // The tables were checked whole: a header holds the checksum.
    return renamed && fixTableChecksum(bytes);
}

} // namespace

std::vector<std::filesystem::path> tablesAnsweringOsi(OsiAnswers answers, const std::vector<std::filesystem::path> &tables,
                                                      const std::filesystem::path &folder) {
    if (answers == OsiAnswers::Windows || tables.empty())
        return tables;
    std::vector<std::filesystem::path> run;
    for (size_t index = 0; index < tables.size(); ++index) {
        std::string bytes = readTable(tables[index]);
        std::filesystem::path table = tables[index];
        // A folder's tables are the user's own: the renamed ones are copies.
        if (renameOsiCalls(bytes)) {
            table = folder / ("macos-osi-" + std::to_string(index) + ".aml");
            writeTemporaryFile(table, bytes);
        }
        run.push_back(table);
        if (index == 0)
            run.push_back(compileAsl(kMacosOsiTable, folder, "macos-osi"));
    }
    return run;
}

const std::vector<std::string> &osiListRestored() {
    static const std::vector<std::string> commands{acpiexec::installInterface("Windows 2006"),
                                                   acpiexec::removeInterface("AnotherTestString")};
    return commands;
}

} // namespace sim
