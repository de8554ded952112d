#include "sim/scenario/CommandLine.h"

#include "sim/acpica/InterpreterCheck.h"
#include "sim/acpica/InterpreterMemory.h"
#include "sim/machine/MacosKeyHandling.h"
#include "sim/patch/NotebookPatch.h"
#include "sim/patch/OpenCoreConfig.h"
#include "sim/patch/OwnerConfig.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PatchFolder.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/FirmwareInspection.h"
#include "sim/scenario/Help.h"
#include "sim/scenario/Printable.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/Script.h"
#include "sim/scenario/ScriptLine.h"
#include "sim/scenario/Shell.h"
#include "sim/text/InputFile.h"

#include <host/Module.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

// Declared outside namespace sim and with C linkage so that it names the global kmod_info symbol;
// version() reads the module's identity through it.
extern "C" kmod_info_t kmod_info;

namespace sim {

namespace {

const char *const kUsage =
    "usage: marvane-sim [run] [SCRIPT ...] [OPTIONS]   run scripts in order in one simulated boot (\"-\" reads\n"
    "                                                  standard input); with no script, the built-in demo\n"
    "       marvane-sim shell [OPTIONS]                read commands interactively, printing the transcript\n"
    "       marvane-sim profiles                       list the built-in profiles, one line each\n"
    "       marvane-sim dump [OPTIONS]                 load the driver, print the diagnostic dump, unload\n"
    "       marvane-sim inspect DUMP [--format json] [--patch DIR] [--macos VERSION] [--osi darwin|windows]\n"
    "                                                  what the driver will do on a notebook's own ACPI tables\n"
    "       marvane-sim patch DUMP -o DIR [--config config.plist] [--kext-headers 10.8|15.4] [--osi darwin|windows]\n"
    "                                                  write into DIR the owner's kit: the kext's OpenCore entry, the\n"
    "                                                  Preferences, check and undo, and the ACPI patch that lets the\n"
    "                                                  notebook's brightness and power-source queries reach the driver\n"
    "                                                  where it does not hear them itself; refused (exit 2, with why)\n"
    "                                                  where no query notifies the panel or the adapter, a query cannot\n"
    "                                                  be renamed uniquely, the tables do not load with it, or the\n"
    "                                                  owner's config.plist clashes with it\n"
    "       marvane-sim help [COMMAND]                 this text, or a scenario command in detail; --version\n"
    "OPTIONS: --profile NAME|FILE.toml   --pref KEY=VALUE (repeatable, each key once)\n"
    "         --trace acpi,ec (repeatable: the channels add up)   --format text|jsonl|svg\n"
    "         --firmware DUMP   the notebook's own tables (acpidump text or a folder of tables) run the\n"
    "                           methods; the profile still gives the EC registers, registry and Preferences\n"
    "         --patch DIR       with --firmware (and for inspect): those tables with the patch that patch wrote\n"
    "                           into DIR installed, as the boot loader would\n"
    "         --macos VERSION   the macOS whose handling of the keyboard's events the OS shows (10.8 to\n"
    "                           15.x; 15.4, the newest the driver is built for, unless told)\n"
    "         --osi darwin|windows   with --firmware (and for inspect and patch): what the tables' _OSI calls\n"
    "                           answer: darwin (the default) as macOS, \"Darwin\" and no Windows string; windows\n"
    "                           as a boot loader's _OSI patch makes them, the Windows strings and not \"Darwin\"\n";

// A type of its own so that runInvocation can print kUsage after the message. Its handler has to
// stand before the one for std::exception, which would also match it.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Invocation {
    std::string command = "run";
    std::vector<std::string> scripts;
    std::string profile = kDefaultProfile;
    std::vector<std::pair<std::string, PreferenceValue>> preferences;
    bool traceAcpi = false;
    bool traceEc = false;
    TranscriptFormat format = TranscriptFormat::Text;
    std::string firmware;
    bool inspectJson = false;
    std::string patch;   // --patch DIR
    MacosVersion macos = kNewestMacos;
    OsiAnswers osi = OsiAnswers::MacOs;
    bool osiGiven = false;
    std::string output;  // patch -o DIR
    std::string config;  // patch --config config.plist
    KextBuild kext = defaultKextBuild();  // patch --kext-headers
};

// Sets flags and never clears one, so "--trace acpi --trace ec" ends the same as "--trace
// acpi,ec".
void addTrace(Invocation &invocation, const std::string &list)
{
    std::stringstream items(list);
    std::string item;
    bool any = false;
    // getline yields no item after a trailing comma, so "acpi," is accepted as "acpi". In
    // "acpi,,ec" the middle item is empty and is refused like an unknown channel.
    while (std::getline(items, item, ',')) {
        if (item == "acpi")
            invocation.traceAcpi = true;
        else if (item == "ec")
            invocation.traceEc = true;
        else
            throw UsageError("--trace takes acpi, ec or both (acpi,ec), not \"" + item + "\"");
        any = true;
    }
    // An empty list yields no item at all, so the loop's own check never sees it.
    if (!any)
        throw UsageError("--trace takes acpi, ec or both (acpi,ec)");
}

MacosVersion macosVersion(const std::string &value)
{
    std::optional<MacosVersion> version = parseMacosVersion(value);
    if (!version)
        throw UsageError("--macos takes a macOS version from " + std::string(kKnownMacosVersions) + ", not \"" +
                         value + "\"");
    return *version;
}

OsiAnswers osiAnswers(const std::string &value)
{
    if (value == "darwin")
        return OsiAnswers::MacOs;
    if (value == "windows")
        return OsiAnswers::Windows;
    throw UsageError("--osi takes darwin or windows, not \"" + value + "\"");
}

// An option that takes one value, given twice, is refused rather than the last one taken unsaid.
void requireOnce(std::vector<std::string> &given, const std::string &option)
{
    // The caller passes the option without its "=value" part, so "--profile=a --profile b" counts
    // as the same option twice.
    if (std::find(given.begin(), given.end(), option) != given.end())
        throw UsageError(option + " is given twice; it takes one value");
    given.push_back(option);
}

Invocation parseArguments(const std::vector<std::string> &args)
{
    Invocation invocation;
    std::vector<std::string> given;  // the options of one value seen so far
    size_t i = 0;
    if (!args.empty() && (args[0] == "run" || args[0] == "shell" || args[0] == "profiles" || args[0] == "dump" ||
                           args[0] == "inspect" || args[0] == "patch"))
        invocation.command = args[i++];
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        bool takesDump = invocation.command == "inspect" || invocation.command == "patch";
        if (invocation.command == "patch" && arg == "-o") {
            if (++i == args.size() || args[i].empty())
                throw UsageError("-o needs the folder DIR to write the patch into");
            requireOnce(given, arg);
            invocation.output = args[i];
            continue;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (arg.empty())
                throw UsageError(std::string(takesDump ? "a DUMP" : "a SCRIPT") + " needs a name, not an empty one");
            if (takesDump && invocation.scripts.empty()) {
                invocation.scripts.push_back(arg);  // the dump
                continue;
            }
            if (invocation.command != "run")
                throw UsageError(invocation.command + " takes no script (\"" + arg + "\")");
            invocation.scripts.push_back(arg);
            continue;
        }
        std::string value;
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        } else if (arg == "--profile" || arg == "--pref" || arg == "--trace" || arg == "--format" || arg == "--firmware" ||
                   arg == "--patch" || arg == "--macos" || arg == "--config" || arg == "--kext-headers" ||
                   arg == "--osi") {
            if (++i == args.size())
                throw UsageError(arg + " needs a value");
            value = args[i];
        }
        if (invocation.command == "inspect" && arg == "--format") {
            requireOnce(given, arg);
            if (value != "text" && value != "json")
                throw UsageError("inspect --format takes text or json, not \"" + value + "\"");
            invocation.inspectJson = value == "json";
            continue;
        }
        if (arg == "--patch" && invocation.command != "profiles" && invocation.command != "patch") {
            requireOnce(given, arg);
            if (value.empty())
                throw UsageError("--patch needs a DIR, not an empty name");
            invocation.patch = value;
            continue;
        }
        if (arg == "--macos" && invocation.command != "profiles" && invocation.command != "patch") {
            requireOnce(given, arg);
            invocation.macos = macosVersion(value);
            continue;
        }
        if (invocation.command == "patch" && arg == "--config") {
            requireOnce(given, arg);
            if (value.empty())
                throw UsageError("--config needs the owner's config.plist, not an empty name");
            invocation.config = value;
            continue;
        }
        if (invocation.command == "patch" && arg == "--kext-headers") {
            requireOnce(given, arg);
            std::optional<KextBuild> build = kextBuild(value);
            if (!build)
                throw UsageError("--kext-headers takes 10.8 or 15.4, the headers the kext is built against, not \"" +
                                 value + "\"");
            invocation.kext = *build;
            continue;
        }
        if (arg == "--osi" && invocation.command != "profiles") {
            requireOnce(given, arg);
            invocation.osi = osiAnswers(value);
            invocation.osiGiven = true;
            continue;
        }
        if (invocation.command == "profiles" || takesDump)
            throw UsageError(invocation.command + " takes no options (\"" + arg + "\")");
        if (arg == "--profile" || arg == "--firmware" || arg == "--format")
            requireOnce(given, arg);
        if (arg == "--profile") {
            invocation.profile = value;
        } else if (arg == "--pref") {
            size_t split = value.find('=');
            if (split == std::string::npos || split == 0)
                throw UsageError("--pref takes KEY=VALUE, not \"" + value + "\"");
            std::string key = value.substr(0, split);
            for (const auto &preference : invocation.preferences)
                if (preference.first == key)
                    throw UsageError("--pref " + key + " is given twice; each key takes one value");
            try {
                invocation.preferences.emplace_back(key, parsePreferenceValue(value.substr(split + 1)));
            } catch (const std::out_of_range &error) {
                throw SourceError({"--pref", 0}, key + ": " + error.what());
            }
        } else if (arg == "--trace") {
            addTrace(invocation, value);
        } else if (arg == "--firmware") {
            if (value.empty())
                throw UsageError("--firmware needs a DUMP, not an empty name");
            invocation.firmware = value;
        } else if (arg == "--format") {
            if (value != "text" && value != "jsonl" && value != "svg")
                throw UsageError("--format takes text, jsonl or svg, not \"" + value + "\"");
            invocation.format = value == "text"    ? TranscriptFormat::Text
                                : value == "jsonl" ? TranscriptFormat::Jsonl
                                                   : TranscriptFormat::Svg;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    return invocation;
}

// "help COMMAND": the scenario command in detail, as the shell's help shows it.
int help(const std::vector<std::string> &args, std::ostream &out)
{
    // args[0] is "help" itself, so two arguments mean one COMMAND.
    if (args.size() > 2)
        throw UsageError("help takes one COMMAND at most");
    if (args.size() == 1) {
        out << kUsage;
        return kExitDone;
    }
    std::optional<std::string> text = helpFor(args[1]);
    if (!text)
        throw UsageError("no scenario command \"" + args[1] + "\" (marvane-sim help lists the subcommands, "
                         "the shell's help the commands)");
    out << *text;
    return kExitDone;
}

int version(std::ostream &out)
{
    // The module as the kernel would read it.
    host::Module module(MARVANE_INFO_PLIST, kmod_info);
    out << "marvane-sim, with the driver " << module.bundleIdentifier() << " " << module.bundleVersion() << "\n"
        << "a notebook's own firmware runs on: " << printable(interpreterStatus()) << "\n";
    return kExitDone;
}

// Goes through the profiles twice: first for the longest name, then to print. With a longest name
// of 7 characters, the descriptions start after 9 columns. Each built-in is parsed for its
// description, so one that fails to parse ends the listing there with an error.
int listProfiles(std::ostream &out)
{
    size_t width = 0;
    for (const BuiltinProfile &builtin : builtinProfiles())
        width = std::max(width, std::string(builtin.name).size());
    for (const BuiltinProfile &builtin : builtinProfiles()) {
        Profile profile = parseBuiltinProfile(builtin);
        out << std::left << std::setw(static_cast<int>(width + 2)) << builtin.name << profile.description
            << (std::string(builtin.name) == kDefaultProfile ? " (default)" : "") << "\n";
    }
    return kExitDone;
}

// Builds every script before the first step runs, so a file that cannot be opened ends the run
// before anything is simulated. Each stream opened here is local, so a Script must not need it
// once constructed.
std::vector<Script> readScripts(const Invocation &invocation, std::istream &in)
{
    std::vector<Script> scripts;
    if (invocation.command == "dump" || invocation.scripts.empty()) {
        bool dump = invocation.command == "dump";
        // The dump command is a one-line script holding the scenario command "dump", so it takes
        // the same path as a run.
        std::istringstream text(dump ? "dump" : kDemoScenario);
        scripts.emplace_back(text, dump ? "dump" : "demo");
        return scripts;
    }
    for (const std::string &script : invocation.scripts) {
        if (script == "-") {
            scripts.emplace_back(in, "<stdin>");
        } else {
            std::ifstream file = openInputFile(script, "script");
            scripts.emplace_back(file, script);
        }
    }
    return scripts;
}

int inspect(const Invocation &invocation, std::ostream &out)
{
    if (invocation.scripts.empty())
        throw UsageError("inspect needs a DUMP");
    FirmwareInspection inspection = inspectFirmware(invocation.scripts.front(), invocation.patch, invocation.macos,
                                                     invocation.osi);
    if (invocation.inspectJson) {
        out << inspectionJson(inspection) << "\n";
        return kExitDone;
    }
    for (const std::string &line : inspectionText(inspection))
        out << printable(line) << "\n";
    return kExitDone;
}

// `lost`: what a standard output that refuses its lines loses, said where every refused output is.
int writePatch(const Invocation &invocation, std::ostream &out, std::ostream &err, std::string &lost)
{
    if (invocation.scripts.empty())
        throw UsageError("patch needs a DUMP");
    if (invocation.output.empty())
        throw UsageError("patch needs -o DIR, the folder to write the patch into");
    const std::string &dump = invocation.scripts.front();
    // Before the notebook's tables are run: a folder that cannot take the patch is said at once,
    // and a config.plist that cannot be read is the owner's mistake, told as such.
    checkPatchFolder(invocation.output, dump);
    std::optional<OwnerConfig> config;
    if (!invocation.config.empty())
        config = readOwnerConfig(invocation.config);
    // An _OSI rename of the owner's makes the firmware see Windows, unless --osi says otherwise.
    OsiAnswers osi = config && renamesOsi(*config) && !invocation.osiGiven ? OsiAnswers::Windows : invocation.osi;
    NotebookPatch made;
    try {
        made = patchForNotebook(dump, osi, config ? &*config : nullptr);
    } catch (const PatchError &error) {
        err << "marvane-sim: " << printable(dump) << " cannot be patched: " << printable(error.what()) << "\n";
        return kExitUsage;
    }
    const std::string folder = printable(invocation.output);
    std::vector<std::string> shown = describeQueries(made);
    for (const std::string &line : shown)
        out << printable(line) << "\n";
    for (const std::string &line : made.configNotes)
        out << printable(line) << "\n";
    // The folder is written only once the owner has been told what is in it: an output that
    // refuses (a full disk) leaves nothing behind unsaid. With nothing to patch, the kit still
    // holds the kext's entry, the Preferences, the check and the undo.
    lost = "nothing was written to " + folder;
    if (!out.flush())
        return kExitUsage;
    writeAcpiPatch(made.patch, invocation.output,
                   {invocation.kext, dump, made.description, made.limits, shown, made.configNotes,
                    config && changesTables(*config), osi});
    lost = "the patch is in " + folder + "; only the line that lists its files is missing";
    out << "wrote " << folder << ":";
    std::string separator = " ";
    for (const std::string &file : kitFiles(made.patch)) {
        out << separator << file;
        separator = ", ";
    }
    out << "\n";
    return kExitDone;
}

int runInvocation(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err,
                  bool interactive, std::string &lost)
{
    Invocation invocation;
    try {
        for (const std::string &arg : args) {
            if (arg == "-h" || arg == "--help") {
                out << kUsage;
                return kExitDone;
            }
            if (arg == "--version")
                return version(out);
        }
        if (!args.empty() && args[0] == "help")
            return help(args, out);
        invocation = parseArguments(args);
        if (invocation.command == "profiles")
            return listProfiles(out);
        if (invocation.command == "inspect")
            return inspect(invocation, out);
        if (invocation.command == "patch")
            return writePatch(invocation, out, err, lost);
        if (!invocation.patch.empty() && invocation.firmware.empty())
            throw UsageError("--patch needs --firmware DUMP, the tables it patches");
        if (invocation.osiGiven && invocation.firmware.empty())
            throw UsageError("--osi needs --firmware DUMP, the tables whose _OSI calls it answers");

        RunOptions options{loadProfile(invocation.profile), invocation.preferences, invocation.traceAcpi,
                           invocation.traceEc, invocation.firmware, invocation.patch, invocation.macos, invocation.osi};
        std::vector<Script> scripts = readScripts(invocation, in);
        bool shell = invocation.command == "shell";
        Transcript transcript(out, invocation.format, shell);
        Runner runner(options, transcript, err);
        // Help is for the person: in JSON or SVG it would break the transcript's format.
        if (shell)
            return runShell(runner, in, invocation.format == TranscriptFormat::Text ? out : err, err, interactive);
        try {
            for (const Script &script : scripts)
                script.forEachStep([&](const Step &step) { runner.run(step); });
        } catch (const SourceError &error) {
            err << printable(error.text()) << "\n";
            runner.finish();
            return kExitUsage;
        } catch (const TranscriptUnwritable &) {
            runner.finish();
            return kExitUsage;  // said below, where every unwritten transcript is
        }
        return runner.finish();
    } catch (const TranscriptUnwritable &) {
        return kExitUsage;  // said below, where every unwritten transcript is
    } catch (const UsageError &error) {
        err << "marvane-sim: " << printable(error.what()) << "\n" << kUsage;
    } catch (const SourceError &error) {
        err << printable(error.text()) << "\n";
    } catch (const std::bad_alloc &) {
        // This program's own memory, which says nothing of the notebook either.
        err << "marvane-sim: out of memory"
            << (userLimitsInterpreterMemory() ? " " + interpreterMemoryBound() : std::string()) << "\n";
    } catch (const std::exception &error) {
        // Bad names, tables that do not load, an environment that refuses (no temporary
        // folder): each ends the run with what happened.
        err << "marvane-sim: " << printable(error.what()) << "\n";
    }
    return kExitUsage;
}

} // namespace

int runCommandLine(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err,
                   bool interactive)
{
    std::string lost = "the transcript is incomplete";
    int status = runInvocation(args, in, out, err, interactive, lost);
    // A transcript that did not reach its reader (a full disk, a closed pipe) is no success.
    if (!out.flush()) {
        err << "marvane-sim: the standard output could not be written: " << lost << "\n";
        return kExitUsage;
    }
    return status;
}

} // namespace sim
