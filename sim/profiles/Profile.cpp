#include "sim/profiles/Profile.h"

#include "sim/firmware/NotebookFirmware.h"
#include "sim/text/InputFile.h"

#include <toml++/toml.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace sim {

namespace {

// One table of the profile and the keys it may have. An unknown key is refused before any
// value is read, the first in the file first, so that a long table is not read to its end
// for a mistake near its top.
class Section {
public:
    // A table of any keys (the driver's personality, not the profile, knows which it has).
    Section(const toml::table &table, std::string name, const std::string &source)
        : table_(table), name_(std::move(name)), source_(source)
    {
    }

    Section(const toml::table &table, std::string name, const std::string &source,
            std::initializer_list<const char *> keys)
        : Section(table, std::move(name), source)
    {
        const toml::key *first = nullptr;
        for (auto &&entry : table_) {
            const toml::key &key = entry.first;
            if (std::none_of(keys.begin(), keys.end(), [&](const char *known) { return key.str() == known; }) &&
                (!first || key.source().begin.line < first->source().begin.line))
                first = &key;
        }
        if (first)
            throw SourceError(at(first->source()), "unknown key \"" + std::string(first->str()) + "\"" + in());
    }

    const toml::node *get(const std::string &key) const { return table_.get(key); }

    SourceError error(const toml::node &node, const std::string &key, const std::string &what) const
    {
        return SourceError(at(node.source()), "\"" + key + "\"" + in() + " " + what);
    }

    SourceLocation at(const toml::source_region &region) const
    {
        return {source_, static_cast<int>(region.begin.line)};
    }

    int64_t integer(const toml::node &node, const std::string &key, int64_t min, int64_t max) const
    {
        std::optional<int64_t> value = node.value_exact<int64_t>();
        if (!value || *value < min || *value > max)
            throw error(node, key, "must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
        return *value;
    }

    std::string string(const toml::node &node, const std::string &key) const
    {
        std::optional<std::string> value = node.value_exact<std::string>();
        if (!value)
            throw error(node, key, "must be a string");
        return *value;
    }

    std::string oneOf(const toml::node &node, const std::string &key, const std::vector<std::string> &choices) const
    {
        std::string value = string(node, key);
        if (std::find(choices.begin(), choices.end(), value) != choices.end())
            return value;
        std::string list;
        for (const std::string &choice : choices)
            list += (list.empty() ? "\"" : ", \"") + choice + "\"";
        throw error(node, key, "must be one of " + list);
    }

    const toml::table &table(const toml::node &node, const std::string &key) const
    {
        if (!node.is_table())
            throw error(node, key, "must be a table");
        return *node.as_table();
    }

    std::string method(const std::string &name, const toml::source_region &region, const std::string &key) const
    {
        const auto &names = NotebookFirmware::methodNames();
        if (std::find(names.begin(), names.end(), name) == names.end())
            throw SourceError(at(region), "\"" + key + "\"" + in() + " names \"" + name +
                                              "\", which is no firmware method of the notebook");
        return name;
    }

    std::vector<std::string> methods(const toml::node &node, const std::string &key) const
    {
        const toml::array *array = node.as_array();
        if (!array)
            throw error(node, key, "must be an array of method names");
        std::vector<std::string> names;
        for (const toml::node &element : *array)
            names.push_back(method(string(element, key), element.source(), key));
        return names;
    }

private:
    std::string in() const { return name_.empty() ? "" : " in [" + name_ + "]"; }

    const toml::table &table_;
    std::string name_;
    const std::string &source_;
};

void readFirmware(Section &section, Profile &profile)
{
    if (const toml::node *node = section.get("series"))
        profile.series = static_cast<uint64_t>(section.integer(*node, "series", 0, std::numeric_limits<uint32_t>::max()));
    if (const toml::node *node = section.get("methods")) {
        profile.methods.emplace();
        for (const std::string &name : section.methods(*node, "methods"))
            if (!NotebookFirmware::isMailbox(name))  // the mailbox is always there
                profile.methods->push_back(name);
    }
    if (const toml::node *node = section.get("returns")) {
        for (auto &&[key, value] : section.table(*node, "returns")) {
            std::string name = section.method(std::string(key.str()), key.source(), "returns");
            profile.returns[name] = static_cast<uint64_t>(section.integer(value, name, 0, std::numeric_limits<int64_t>::max()));
        }
    }
    if (const toml::node *node = section.get("failing"))
        profile.failing = section.methods(*node, "failing");
    if (const toml::node *node = section.get("brightness-keys"))
        profile.brightnessToDisplayOutput =
            section.oneOf(*node, "brightness-keys", {"vpc-device", "display-output"}) == "display-output";
    if (const toml::node *node = section.get("power-source"))
        profile.powerSourceToAcAdapter = section.oneOf(*node, "power-source", {"vpc-device", "ac-adapter"}) == "ac-adapter";
}

// [ec] status-commands = [{ register = 0x60, command = 3, status = 0x61, set = 0x20 }, ...]:
// each with either "set" or "clear", the bits of the status register.
EcStatusCommand readStatusCommand(Section &section, const toml::node &table)
{
    EcStatusCommand command{};
    const char *const fields[] = {"register", "command", "status"};
    uint8_t *const targets[] = {&command.reg, &command.command, &command.statusReg};
    for (size_t i = 0; i < 3; ++i) {
        const toml::node *node = section.get(fields[i]);
        if (!node)
            throw SourceError(section.at(table.source()), std::string("a status command needs \"") + fields[i] + "\"");
        *targets[i] = static_cast<uint8_t>(section.integer(*node, fields[i], 0, 255));
    }
    const toml::node *set = section.get("set");
    const toml::node *clear = section.get("clear");
    if (!set == !clear)
        throw SourceError(section.at(table.source()), "a status command needs one of \"set\" and \"clear\"");
    command.set = set != nullptr;
    command.bits = static_cast<uint8_t>(section.integer(set ? *set : *clear, set ? "set" : "clear", 1, 255));
    return command;
}

void readEc(Section &section, Profile &profile, const std::string &source)
{
    if (const toml::node *node = section.get("busy-polls")) {
        if (node->value_exact<std::string>() == "stuck") {
            profile.stuck = true;
        } else if (node->is_integer()) {
            profile.busyPolls = static_cast<unsigned>(section.integer(*node, "busy-polls", 0, 0xffffffff));
            profile.stuck = false;
        } else {
            throw section.error(*node, "busy-polls", "must be a number of polls or \"stuck\"");
        }
    }
    if (const toml::node *node = section.get("registers")) {
        for (auto &&[key, value] : section.table(*node, "registers")) {
            uint64_t reg = 0;
            std::string name(key.str());
            if (name.empty() || name.size() > 3 || name.find_first_not_of("0123456789") != std::string::npos ||
                (reg = std::stoul(name)) > 255)
                throw SourceError(section.at(key.source()), "EC register \"" + name + "\" must be a number from 0 to 255");
            profile.registers[static_cast<uint8_t>(reg)] = static_cast<uint8_t>(section.integer(value, name, 0, 255));
        }
    }
    if (const toml::node *node = section.get("status-commands")) {
        const toml::array *array = node->as_array();
        if (!array)
            throw section.error(*node, "status-commands", "must be an array of tables");
        for (const toml::node &element : *array) {
            Section command(section.table(element, "status-commands"), "ec.status-commands", source,
                            {"register", "command", "status", "set", "clear"});
            profile.statusCommands.push_back(readStatusCommand(command, element));
        }
    }
}

Gpu readGpu(Section &section)
{
    std::string kind = "integrated";
    if (const toml::node *node = section.get("kind"))
        kind = section.oneOf(*node, "kind", {"integrated", "discrete"});
    Gpu gpu = kind == "integrated" ? Gpu::integrated() : Gpu::discrete("PEG0");
    if (const toml::node *node = section.get("slot"))
        gpu.slot = section.string(*node, "slot");
    if (const toml::node *node = section.get("bridge"))
        gpu.bridge = section.string(*node, "bridge");
    if (const toml::node *node = section.get("display")) {
        std::string display = section.oneOf(*node, "display", {"none", "plain", "backlight", "both"});
        gpu.display = display == "none"        ? Gpu::Display::None
                      : display == "plain"     ? Gpu::Display::AppleDisplay
                      : display == "backlight" ? Gpu::Display::AppleBacklightDisplay
                                               : Gpu::Display::Both;
    }
    return gpu;
}

void readGraphics(Section &section, Profile &profile, const std::string &source)
{
    if (const toml::node *node = section.get("layout")) {
        const toml::array *array = node->as_array();
        if (!array)
            throw section.error(*node, "layout", "must be an array of GPU tables");
        std::vector<Gpu> layout;
        for (const toml::node &element : *array) {
            Section gpu(section.table(element, "layout"), "gpu.layout", source, {"kind", "slot", "bridge", "display"});
            layout.push_back(readGpu(gpu));
        }
        try {
            Machine().useLayout(layout);
        } catch (const std::invalid_argument &error) {
            throw section.error(*node, "layout", std::string("is not one the notebook can have: ") + error.what());
        }
        profile.layout = layout;
    }
    if (const toml::node *node = section.get("bridge-class"))
        profile.bridgeClass = section.oneOf(*node, "bridge-class", {"IOPP", "IOPCI2PCIBridge"});
    if (const toml::node *node = section.get("panel"))
        profile.panel = static_cast<unsigned>(section.integer(*node, "panel", 0, std::numeric_limits<uint32_t>::max()));
}

void readPreferences(Section &section, const toml::table &table, Profile &profile)
{
    std::vector<Profile::Preference> own;
    for (auto &&[key, node] : table) {
        std::string name(key.str());
        PreferenceValue value;
        if (std::optional<bool> flag = node.value_exact<bool>())
            value = *flag;
        else if (node.is_integer())
            value = static_cast<uint64_t>(section.integer(node, name, 0, std::numeric_limits<int64_t>::max()));
        else if (std::optional<std::string> text = node.value_exact<std::string>())
            value = *text;
        else
            throw section.error(node, name, "must be a boolean, an integer or a string");
        own.push_back({name, value, section.at(key.source())});
    }
    // In the file's order, so that the first key the personality lacks is reported first.
    std::sort(own.begin(), own.end(), [](const Profile::Preference &a, const Profile::Preference &b) {
        return a.where.line < b.where.line;
    });
    // A key of this file replaces the base's (a TOML table names each key once).
    auto replaced = [&](const Profile::Preference &p) { return table.contains(p.key); };
    profile.preferences.erase(std::remove_if(profile.preferences.begin(), profile.preferences.end(), replaced),
                              profile.preferences.end());
    std::move(own.begin(), own.end(), std::back_inserter(profile.preferences));
}

const toml::table *subTable(Section &top, const std::string &key)
{
    const toml::node *node = top.get(key);
    return node ? &top.table(*node, key) : nullptr;
}

const BuiltinProfile *findBuiltin(const std::string &name)
{
    for (const BuiltinProfile &builtin : builtinProfiles())
        if (name == builtin.name)
            return &builtin;
    return nullptr;
}

// `self`: the built-in whose text this is, which may not start from itself; null for a file,
// which may start from any built-in, one of its own name too.
Profile parseProfileText(const std::string &text, const std::string &source, const BuiltinProfile *self)
{
    toml::table document;
    try {
        document = toml::parse(text, source);
    } catch (const toml::parse_error &error) {
        throw SourceError({source, static_cast<int>(error.source().begin.line)}, std::string(error.description()));
    }

    Section top(document, "", source, {"base", "description", "firmware", "ec", "kernel", "gpu", "preferences"});
    Profile profile;
    if (const toml::node *node = top.get("base")) {
        std::string base = top.string(*node, "base");
        const BuiltinProfile *builtin = findBuiltin(base);
        if (!builtin || (self && base == self->name))
            throw top.error(*node, "base", "must name another built-in profile");
        profile = parseBuiltinProfile(*builtin);
    }
    if (const toml::node *node = top.get("description"))
        profile.description = top.string(*node, "description");
    if (const toml::table *table = subTable(top, "firmware")) {
        Section section(*table, "firmware", source,
                        {"series", "methods", "returns", "failing", "brightness-keys", "power-source"});
        readFirmware(section, profile);
    }
    if (const toml::table *table = subTable(top, "ec")) {
        Section section(*table, "ec", source, {"busy-polls", "registers", "status-commands"});
        readEc(section, profile, source);
    }
    if (const toml::table *table = subTable(top, "kernel")) {
        Section section(*table, "kernel", source, {"build-version"});
        if (const toml::node *node = section.get("build-version"))
            profile.buildVersion = section.string(*node, "build-version");
    }
    if (const toml::table *table = subTable(top, "gpu")) {
        Section section(*table, "gpu", source, {"layout", "bridge-class", "panel"});
        readGraphics(section, profile, source);
    }
    if (const toml::table *table = subTable(top, "preferences")) {
        Section section(*table, "preferences", source);
        readPreferences(section, *table, profile);
    }
    profile.name = source;
    return profile;
}

} // namespace

Profile parseProfile(const std::string &text, const std::string &source)
{
    return parseProfileText(text, source, nullptr);
}

Profile parseBuiltinProfile(const BuiltinProfile &builtin)
{
    return parseProfileText(builtin.text, std::string(builtin.name) + ".toml", &builtin);
}

Profile loadProfile(const std::string &nameOrFile)
{
    bool isFile = nameOrFile.find('/') != std::string::npos ||
                  (nameOrFile.size() > 5 && nameOrFile.compare(nameOrFile.size() - 5, 5, ".toml") == 0);
    if (!isFile) {
        const BuiltinProfile *builtin = findBuiltin(nameOrFile);
        if (!builtin)
            throw std::invalid_argument("no built-in profile \"" + nameOrFile + "\" (marvane-sim profiles lists them)");
        Profile profile = parseBuiltinProfile(*builtin);
        profile.name = nameOrFile;
        return profile;
    }
    return parseProfile(readInputFile(nameOrFile, "profile", kMaxProfileBytes), nameOrFile);
}

} // namespace sim
