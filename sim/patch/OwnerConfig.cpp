#include "sim/patch/OwnerConfig.h"

#include "sim/patch/AmlTables.h"
#include "sim/patch/OpenCoreFields.h"
#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PlistFile.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Each enabled dictionary of SECTION -> NAME, with its place and comment.
template <typename Read>
void enabledEntries(const OpenCoreFields &fields, plist_t root, const char *section, const char *name, Read read) {
    for (const auto &[entry, where] : fields.entries(root, section, name)) {
        std::string comment = fields.string(entry, "Comment", where);
        if (fields.enabled(entry, where))
            read(entry, comment.empty() ? where : where + " (\"" + comment + "\")");
    }
}

bool nameChars(const std::vector<uint8_t> &bytes) {
    if (bytes.size() != 4 || !((bytes[0] >= 'A' && bytes[0] <= 'Z') || bytes[0] == '_'))
        return false;
    return std::all_of(bytes.begin(), bytes.end(),
                       [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// A rename of one ACPI name to another, as a device's or _OSI's is: what a path can follow.
bool nameRename(const OwnerPatchEntry &entry) {
    const AcpiPatchEntry &patch = entry.patch;
    return entry.notApplied.empty() && patch.base.empty() && nameChars(patch.find) && nameChars(patch.replace) &&
           patch.mask.empty() && patch.replaceMask.empty();
}

std::string text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A name as ASL writes it: "EC" for "EC__".
std::string unpaddedName(const std::string &seg) {
    size_t end = seg.find_last_not_of('_');
    return seg.substr(0, end == std::string::npos ? 1 : end + 1);
}

// The path with each segment that the rename finds replaced.
std::string followed(const std::string &path, const AcpiPatchEntry &rename) {
    std::string result;
    for (std::string segment : pathSegments(path))
        result += "." + unpaddedName(segment == text(rename.find) ? text(rename.replace) : segment);
    return "\\" + result.substr(1);
}

// Renames every path of the description that the rename reaches; says whether any changed.
bool follow(PatchDescription &description, const AcpiPatchEntry &rename) {
    bool changed = false;
    auto move = [&](std::string &path) {
        if (path.empty())
            return;
        std::string renamed = followed(path, rename);
        changed = changed || renamed != path;
        path = renamed;
    };
    move(description.vpcDevice);
    move(description.acAdapter);
    for (std::vector<PatchedQuery> *queries : {&description.queries, &description.heard})
        for (PatchedQuery &query : *queries)
            move(query.path);
    return changed;
}

void refuseQueryRenames(const std::string &what, const AcpiPatchEntry &rename, const PatchDescription &description) {
    std::string from = text(rename.find), to = text(rename.replace);
    for (const PatchedQuery &query : description.queries) {
        std::string seg = pathSegments(query.path).back(), renamed = renamedQuery(query.path);
        if (from == seg || to == seg || from == renamed || to == renamed)
            throw PatchError(what + " renames " + from + " to " + to + ", and the patch renames " + seg + " to " +
                             renamed + ": disable that entry and the table it goes with (an earlier patch of that "
                             "key), then make the kit again");
    }
}

// The table of an ACPI -> Add entry, read as OpenCore adds it: a DSDT or an SSDT whose header
// gives its length.
void readTable(OwnerTableEntry &entry) {
    std::string bytes;
    try {
        bytes = readOwnerFile(entry.file, OwnerLinks::Followed);
    } catch (const PatchError &error) {
        entry.unread = error.what();
        return;
    }
    uint32_t length = 0;
    if (bytes.size() >= 8)
        std::memcpy(&length, bytes.data() + 4, sizeof length);
    std::string signature = bytes.substr(0, 4);
    if (bytes.size() < 36 || length != bytes.size() || (signature != "SSDT" && signature != "DSDT"))
        entry.unread = entry.file.string() + " is no DSDT or SSDT whose header gives its length";
    else
        entry.table.assign(bytes.begin(), bytes.end());
}

std::string checkTable(const std::string &where, const OwnerTableEntry &table, const PatchDescription &description) {
    if (!table.unread.empty())
        return where + ": not checked, nor loaded for the proof: " + table.unread;
    const std::string what = where + ", " + table.file.string();
    for (const PatchedQuery &query : description.queries) {
        std::string seg = pathSegments(query.path).back();
        if (!argumentlessMethods(table.table, seg).empty())
            throw PatchError(what + " defines " + seg + " too, as the patch's table does: two tables that define one "
                             "query do not load together; disable that entry and its renames, then make the kit again");
    }
    return what + " defines none of the queries the patch adds" +
           (description.queries.empty() ? "" : ", and was loaded with the tables for the proof");
}

} // namespace

OwnerConfig readOwnerConfig(const std::filesystem::path &file) {
    Plist root = readPlistFile(file);
    OpenCoreFields fields(file);
    OwnerConfig config{file, {}, {}, {}};
    enabledEntries(fields, root.get(), "ACPI", "Patch", [&](plist_t entry, const std::string &where) {
        OwnerPatchEntry owned{where, fields.patchEntry(entry, where), {}};
        const AcpiPatchEntry &patch = owned.patch;
        if (std::string fault = entryFault(patch); !fault.empty())
            owned.notApplied = "OpenCore refuses it: " + fault;
        else if (std::string unshown = baseFault(patch); !unshown.empty())
            owned.notApplied = unshown;
        config.patches.push_back(std::move(owned));
    });
    enabledEntries(fields, root.get(), "ACPI", "Add", [&](plist_t entry, const std::string &where) {
        // OpenCore loads them from the ACPI folder beside its config.plist.
        config.tables.push_back({where, file.parent_path() / "ACPI" / fields.string(entry, "Path", where), {}, {}});
        readTable(config.tables.back());
    });
    enabledEntries(fields, root.get(), "Kernel", "Add", [&](plist_t entry, const std::string &where) {
        if (fields.string(entry, "BundlePath", where) == "Marvane.kext")
            config.kext = where;
    });
    return config;
}

bool changesTables(const OwnerConfig &config) {
    return std::any_of(config.patches.begin(), config.patches.end(),
                       [](const OwnerPatchEntry &entry) { return entry.notApplied.empty(); }) ||
           std::any_of(config.tables.begin(), config.tables.end(),
                       [](const OwnerTableEntry &entry) { return !entry.table.empty(); });
}

std::vector<AcpiTable> asBootedWith(std::vector<AcpiTable> tables, const OwnerConfig &config) {
    for (const OwnerPatchEntry &entry : config.patches)
        if (entry.notApplied.empty())
            applyPatchEntry(tables, entry.patch);
    for (const OwnerTableEntry &entry : config.tables) {
        if (entry.table.empty())
            continue;
        AcpiTable added{std::string(entry.table.begin(), entry.table.begin() + 4), entry.table};
        auto dsdt = std::find_if(tables.begin(), tables.end(), [](const AcpiTable &t) { return t.signature == "DSDT"; });
        if (added.signature == "DSDT" && dsdt != tables.end())
            *dsdt = added;
        else
            tables.push_back(added);
    }
    return tables;
}

bool renamesOsi(const OwnerConfig &config) {
    return std::any_of(config.patches.begin(), config.patches.end(), [](const OwnerPatchEntry &entry) {
        return nameRename(entry) && text(entry.patch.find) == "_OSI";
    });
}

std::vector<std::string> fitOwnerConfig(const OwnerConfig &config, PatchDescription &description, OsiAnswers osi) {
    const std::string file = config.file.string();
    const std::string proven = description.queries.empty() ? "; the kit holds no ACPI patch for it to meet"
                                                           : ": the patch was proven on the tables with it";
    std::vector<std::string> notes;
    for (const OwnerPatchEntry &entry : config.patches) {
        std::string what = file + ": " + entry.where;
        if (!entry.notApplied.empty()) {
            notes.push_back(what + " is not applied here: " + entry.notApplied);
            continue;
        }
        if (!nameRename(entry)) {
            notes.push_back(what + " is applied as OpenCore applies it" + proven);
            continue;
        }
        std::string from = unpaddedName(text(entry.patch.find)), to = unpaddedName(text(entry.patch.replace));
        if (text(entry.patch.find) == "_OSI") {
            notes.push_back(what + " renames _OSI to " + to + ": the firmware then asks " + to +
                            ", which a table of yours answers, most often as Windows does, so that it takes its "
                            "Windows paths, on every OS that OpenCore boots; " +
                            (osi == OsiAnswers::Windows ? std::string("the run answered _OSI as Windows does, as the "
                                                                      "rename makes the firmware see it")
                                                        : std::string("the run answered _OSI as macOS does, as --osi "
                                                                      "darwin asked, not as the rename makes it")));
            continue;
        }
        refuseQueryRenames(what, entry.patch, description);
        bool moved = follow(description, entry.patch);
        notes.push_back(what + " renames " + from + " to " + to + proven + (moved ? ", and its paths follow it" : ""));
    }
    for (const OwnerTableEntry &table : config.tables)
        notes.push_back(checkTable(file + ": " + table.where, table, description));
    if (!config.kext.empty())
        notes.push_back(file + ": " + config.kext + " loads Marvane.kext already: replace it with the kit's entry");
    return notes;
}

} // namespace sim
