#include "sim/acpica/RepairedNames.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/TableChecksum.h"
#include "sim/process/TempFolder.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {

namespace {

// "MQZ0" to "MQZZ": a segment that no name of the harness has.
std::string placeholder(size_t index) {
    static const std::string kLast = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (index >= kLast.size())
        throw FirmwareError("the tables' names hold more repaired segments than the harness can name");
    return std::string("MQZ") + kLast[index];
}

} // namespace

std::string RepairedNames::inAsl(const std::string &path) {
    std::string written;
    std::istringstream segments(path);
    for (std::string segment; std::getline(segments, segment, '.');) {
        if (segment.find('*') != std::string::npos) {
            bool rooted = segment[0] == '\\';
            std::string bare = rooted ? segment.substr(1) : segment;
            auto known = placeholders_.find(bare);
            if (known == placeholders_.end())
                known = placeholders_.emplace(bare, placeholder(placeholders_.size())).first;
            segment = (rooted ? "\\" : "") + known->second;
        }
        written += (written.empty() ? "" : ".") + segment;
    }
    return written;
}

void RepairedNames::restore(const std::filesystem::path &table) const {
    if (placeholders_.empty())
        return;
    std::ifstream in(table, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof())
        throw FirmwareError("cannot read the harness's table " + table.string());
    for (const auto &[segment, stand] : placeholders_)
        for (size_t at = bytes.find(stand); at != std::string::npos; at = bytes.find(stand, at + stand.size()))
            bytes.replace(at, stand.size(), segment);
    if (!fixTableChecksum(bytes))
        throw FirmwareError("the harness's table " + table.string() + " is cut short");
    writeTemporaryFile(table, bytes);
}

} // namespace sim
