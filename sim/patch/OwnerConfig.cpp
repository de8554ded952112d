#include "sim/patch/OwnerConfig.h"

#include "sim/patch/AmlTables.h"
#include "sim/patch/PatchError.h"
#include "sim/text/InputFile.h"

#include <plist/plist.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace sim {

namespace {

using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// A config.plist is some kilobytes; an SSDT some hundred.
constexpr size_t kConfigLimit = 4 << 20;
constexpr std::uintmax_t kTableLimit = 4 << 20;
// OpenCore's own schema nests five deep; libplist recurses once a level.
constexpr int kDepthLimit = 64;

int nesting(const std::string &xml) {
    int depth = 0, deepest = 0;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        bool closes = xml.compare(at, 2, "</") == 0;
        size_t name = at + (closes ? 2 : 1);
        if (xml.compare(name, 4, "dict") != 0 && xml.compare(name, 5, "array") != 0)
            continue;
        size_t end = xml.find('>', name);
        if (end == std::string::npos)
            break;
        if (closes)
            --depth;
        else if (xml[end - 1] != '/')
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

class ConfigReader {
public:
    explicit ConfigReader(const std::filesystem::path &file) : file_(file) {}

    [[noreturn]] void fail(const std::string &what) const { throw PatchError(file_.string() + ": " + what); }

    plist_t parse(const std::string &xml) const {
        if (xml.find('\0') != std::string::npos)
            fail("holds a NUL byte: not an XML property list");
        if (nesting(xml) > kDepthLimit)
            fail("nests more than " + std::to_string(kDepthLimit) + " arrays and dictionaries deep: not a config.plist");
        plist_t root = nullptr;
        if (xml.compare(0, 6, "bplist") != 0)
            plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
        if (!PLIST_IS_DICT(root)) {
            plist_free(root);
            fail("not an XML property list holding a dictionary");
        }
        return root;
    }

    // The item of that type, or null where it is missing; another type is refused.
    plist_t item(plist_t dict, const char *key, plist_type type, const std::string &where) const {
        plist_t node = plist_dict_get_item(dict, key);
        if (node && plist_get_node_type(node) != type)
            fail(where + ": " + key + " is not of the type OpenCore reads");
        return node;
    }
    std::string data(plist_t dict, const char *key, const std::string &where) const {
        plist_t node = item(dict, key, PLIST_DATA, where);
        if (!node)
            return "";
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::string value(bytes, length);
        free(bytes);
        return value;
    }
    std::string string(plist_t dict, const char *key, const std::string &where) const {
        plist_t node = item(dict, key, PLIST_STRING, where);
        if (!node)
            return "";
        char *text = nullptr;
        plist_get_string_val(node, &text);
        std::string value(text);
        free(text);
        return value;
    }
    uint64_t number(plist_t dict, const char *key, const std::string &where) const {
        uint64_t value = 0;
        if (plist_t node = item(dict, key, PLIST_UINT, where))
            plist_get_uint_val(node, &value);
        return value;
    }
    bool enabled(plist_t dict, const std::string &where) const {
        uint8_t value = 0;
        if (plist_t node = item(dict, "Enabled", PLIST_BOOLEAN, where))
            plist_get_bool_val(node, &value);
        return value != 0;
    }
    // The enabled entries of ACPI -> NAME, each with its place and comment.
    template <typename Read> void entries(plist_t acpi, const char *name, Read read) const {
        plist_t array = acpi ? item(acpi, name, PLIST_ARRAY, "ACPI") : nullptr;
        for (uint32_t i = 0; array && i < plist_array_get_size(array); ++i) {
            std::string where = std::string("ACPI -> ") + name + " entry " + std::to_string(i);
            plist_t entry = plist_array_get_item(array, i);
            if (!PLIST_IS_DICT(entry))
                fail(where + " is no dictionary");
            std::string comment = string(entry, "Comment", where);
            if (enabled(entry, where))
                read(entry, comment.empty() ? where : where + " (\"" + comment + "\")");
        }
    }

private:
    std::filesystem::path file_;
};

bool nameChars(const std::vector<uint8_t> &bytes) {
    if (bytes.size() != 4 || !((bytes[0] >= 'A' && bytes[0] <= 'Z') || bytes[0] == '_'))
        return false;
    return std::all_of(bytes.begin(), bytes.end(),
                       [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }
// A name as ASL writes it: "EC" for "EC__".
std::string unpaddedName(const std::string &seg) {
    size_t end = seg.find_last_not_of('_');
    return seg.substr(0, end == std::string::npos ? 1 : end + 1);
}
std::vector<uint8_t> bytesOf(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }
bool anyTable(const std::string &id) { return id.find_first_not_of('\0') == std::string::npos; }

bool applies(const OwnerPatchEntry &entry, const AcpiTable &table) {
    return (anyTable(entry.tableSignature) || entry.tableSignature == table.signature) &&
           (anyTable(entry.oemTableId) || entry.oemTableId == oemTableIdBytes(table));
}

// "\_SB.PCI0.LPCB.EC0._Q37" with each segment the rename finds replaced: its padded name.
std::string followed(const std::string &path, const OwnerPatchEntry &rename) {
    std::vector<std::string> segments = pathSegments(path);
    std::string result;
    for (std::string &segment : segments) {
        if (segment == text(rename.find))
            segment = text(rename.replace);
        result += "." + unpaddedName(segment);
    }
    return "\\" + result.substr(1);
}

std::vector<uint8_t> readTable(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

OwnerConfig readOwnerConfig(const std::filesystem::path &file) {
    ConfigReader reader(file);
    Plist root(reader.parse(readInputFile(file.string(), "config.plist", kConfigLimit)), &plist_free);
    OwnerConfig config{file, {}, {}};
    plist_t acpi = reader.item(root.get(), "ACPI", PLIST_DICT, "the config");
    reader.entries(acpi, "Patch", [&](plist_t entry, const std::string &where) {
        OwnerPatchEntry patch{where,
                              reader.data(entry, "TableSignature", where),
                              reader.data(entry, "OemTableId", where),
                              bytesOf(reader.data(entry, "Find", where)),
                              bytesOf(reader.data(entry, "Replace", where)),
                              reader.number(entry, "Count", where),
                              reader.number(entry, "Skip", where)};
        patch.plainNameRename = nameChars(patch.find) && nameChars(patch.replace) &&
                                reader.data(entry, "Mask", where).empty() &&
                                reader.data(entry, "ReplaceMask", where).empty() &&
                                reader.string(entry, "Base", where).empty() && reader.number(entry, "Limit", where) == 0 &&
                                reader.number(entry, "TableLength", where) == 0;
        config.patches.push_back(std::move(patch));
    });
    reader.entries(acpi, "Add", [&](plist_t entry, const std::string &where) {
        // OpenCore loads them from the ACPI folder beside its config.plist.
        config.tables.push_back({where, file.parent_path() / "ACPI" / reader.string(entry, "Path", where)});
    });
    return config;
}

std::vector<AcpiTable> withOwnerRenames(std::vector<AcpiTable> tables, const OwnerConfig &config) {
    for (const OwnerPatchEntry &rename : config.patches) {
        if (!rename.plainNameRename)
            continue;
        uint64_t seen = 0, replaced = 0;
        for (AcpiTable &table : tables) {
            if (!applies(rename, table))
                continue;
            bool changed = false;
            for (auto at = table.bytes.begin();; at += 4) {
                at = std::search(at, table.bytes.end(), rename.find.begin(), rename.find.end());
                if (at == table.bytes.end() || (rename.count != 0 && replaced == rename.count))
                    break;
                if (seen++ < rename.skip)
                    continue;
                std::copy(rename.replace.begin(), rename.replace.end(), at);
                changed = true;
                ++replaced;
            }
            if (changed)
                fixChecksum(table.bytes);
        }
    }
    return tables;
}

std::vector<std::string> fitOwnerConfig(const OwnerConfig &config, PatchDescription &description) {
    const std::string file = config.file.string();
    std::vector<std::string> notes;
    for (const OwnerPatchEntry &rename : config.patches) {
        std::string from = unpaddedName(text(rename.find)), to = unpaddedName(text(rename.replace));
        std::string what = file + ": " + rename.where;
        if (text(rename.find) == "_OSI") {
            notes.push_back(what + " renames _OSI to " + to + ": the firmware then asks " + to +
                            ", which a table of yours answers, most often as Windows does, so that it takes its "
                            "Windows paths, on every OS that OpenCore boots; the run answered _OSI as ACPICA does "
                            "(the Windows strings true), not as macOS does");
            continue;
        }
        if (!rename.plainNameRename) {
            notes.push_back(what + " is no rename of one ACPI name to another: the run did not apply it");
            continue;
        }
        for (const PatchedQuery &query : description.queries) {
            std::string seg = pathSegments(query.path).back();
            if (from == seg || to == seg || from == renamedQuery(query.path) || to == renamedQuery(query.path))
                throw PatchError(what + " renames " + from + " to " + to + ", and the patch renames " + seg +
                                 " to " + renamedQuery(query.path) + ": disable that entry and the table it goes "
                                 "with (an earlier patch of that key), then make the kit again");
        }
        bool device = false;
        for (std::string *path : {&description.vpcDevice, &description.acAdapter}) {
            if (path->empty())
                continue;
            std::string renamed = followed(*path, rename);
            device = device || renamed != *path;
            *path = renamed;
        }
        for (std::vector<PatchedQuery> *queries : {&description.queries, &description.heard})
            for (PatchedQuery &query : *queries) {
                std::string renamed = followed(query.path, rename);
                device = device || renamed != query.path;
                query.path = renamed;
            }
        notes.push_back(what + " renames " + from + " to " + to +
                        (device ? ": the patch was proven on the tables with it, and its paths follow it"
                                : ": the patch was proven on the tables with it"));
    }
    for (const OwnerTableEntry &table : config.tables) {
        std::string what = file + ": " + table.where + ", " + table.file.string();
        std::error_code error;
        if (!std::filesystem::is_regular_file(table.file, error) ||
            std::filesystem::file_size(table.file, error) > kTableLimit) {
            notes.push_back(what + ": not found beside the config, so not checked");
            continue;
        }
        std::vector<uint8_t> bytes = readTable(table.file);
        for (const PatchedQuery &query : description.queries) {
            std::string seg = pathSegments(query.path).back();
            if (!argumentlessMethods(bytes, seg).empty())
                throw PatchError(what + " defines " + seg + " too, as the patch's table does: two tables that "
                                 "define one query do not load together; disable that entry and its renames, "
                                 "then make the kit again");
        }
        notes.push_back(what + " defines none of the queries the patch adds");
    }
    return notes;
}

} // namespace sim
