#include "sim/scenario/CommandLine.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareInspection.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/Script.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace sim {

namespace {

const char *const kUsage =
    "usage: marvane-sim [run] [SCRIPT ...] [OPTIONS]   run scripts in order in one simulated boot (\"-\" reads\n"
    "                                                  standard input); with no script, the built-in demo\n"
    "       marvane-sim shell [OPTIONS]                read commands interactively, printing the transcript\n"
    "       marvane-sim profiles                       list the built-in profiles, one line each\n"
    "       marvane-sim dump [OPTIONS]                 load the driver, print the diagnostic dump, unload\n"
    "       marvane-sim inspect DUMP                   what the driver will do on a notebook's own ACPI tables\n"
    "OPTIONS: --profile NAME|FILE.toml   --pref KEY=VALUE (repeatable)   --trace acpi,ec   --format text|jsonl\n"
    "         --firmware DUMP   the notebook's own tables (acpidump text or a folder of tables) run the\n"
    "                           methods; the profile still gives the EC registers, registry and Preferences\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Invocation {
    std::string command = "run";
    std::vector<std::string> scripts;
    std::string profile = kDefaultProfile;
    std::vector<std::pair<std::string, std::string>> preferences;
    bool traceAcpi = false;
    bool traceEc = false;
    TranscriptFormat format = TranscriptFormat::Text;
    std::string firmware;
};

void addTrace(Invocation &invocation, const std::string &list)
{
    std::stringstream items(list);
    std::string item;
    bool any = false;
    while (std::getline(items, item, ',')) {
        if (item == "acpi")
            invocation.traceAcpi = true;
        else if (item == "ec")
            invocation.traceEc = true;
        else
            throw UsageError("--trace takes acpi, ec or both (acpi,ec), not \"" + item + "\"");
        any = true;
    }
    if (!any)
        throw UsageError("--trace takes acpi, ec or both (acpi,ec)");
}

Invocation parseArguments(const std::vector<std::string> &args)
{
    Invocation invocation;
    size_t i = 0;
    if (!args.empty() && (args[0] == "run" || args[0] == "shell" || args[0] == "profiles" || args[0] == "dump" ||
                           args[0] == "inspect"))
        invocation.command = args[i++];
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (invocation.command == "inspect" && invocation.scripts.empty()) {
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
        } else if (arg == "--profile" || arg == "--pref" || arg == "--trace" || arg == "--format" || arg == "--firmware") {
            if (++i == args.size())
                throw UsageError(arg + " needs a value");
            value = args[i];
        }
        if (invocation.command == "profiles" || invocation.command == "inspect")
            throw UsageError(invocation.command + " takes no options (\"" + arg + "\")");
        if (arg == "--profile") {
            invocation.profile = value;
        } else if (arg == "--pref") {
            size_t split = value.find('=');
            if (split == std::string::npos || split == 0)
                throw UsageError("--pref takes KEY=VALUE, not \"" + value + "\"");
            invocation.preferences.emplace_back(value.substr(0, split), value.substr(split + 1));
        } else if (arg == "--trace") {
            addTrace(invocation, value);
        } else if (arg == "--firmware") {
            invocation.firmware = value;
        } else if (arg == "--format") {
            if (value != "text" && value != "jsonl")
                throw UsageError("--format takes text or jsonl, not \"" + value + "\"");
            invocation.format = value == "text" ? TranscriptFormat::Text : TranscriptFormat::Jsonl;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    return invocation;
}

int listProfiles(std::ostream &out)
{
    size_t width = 0;
    for (const BuiltinProfile &builtin : builtinProfiles())
        width = std::max(width, std::string(builtin.name).size());
    for (const BuiltinProfile &builtin : builtinProfiles()) {
        Profile profile = parseProfile(builtin.text, std::string(builtin.name) + ".toml");
        out << std::left << std::setw(static_cast<int>(width + 2)) << builtin.name << profile.description
            << (std::string(builtin.name) == kDefaultProfile ? " (default)" : "") << "\n";
    }
    return kExitDone;
}

std::vector<Script> readScripts(const Invocation &invocation, std::istream &in)
{
    std::vector<Script> scripts;
    if (invocation.command == "dump" || invocation.scripts.empty()) {
        bool dump = invocation.command == "dump";
        std::istringstream text(dump ? "dump" : kDemoScenario);
        scripts.emplace_back(text, dump ? "dump" : "demo");
        return scripts;
    }
    for (const std::string &script : invocation.scripts) {
        if (script == "-") {
            scripts.emplace_back(in, "<stdin>");
        } else {
            std::ifstream file(script);
            if (!file || std::filesystem::is_directory(script))
                throw SourceError({script, 0}, "cannot read this script");
            scripts.emplace_back(file, script);
        }
    }
    return scripts;
}

int inspect(const Invocation &invocation, std::ostream &out)
{
    if (invocation.scripts.empty())
        throw UsageError("inspect needs a DUMP");
    for (const std::string &line : inspectFirmware(invocation.scripts.front()))
        out << line << "\n";
    return kExitDone;
}

// Commands one line at a time, as they come; a bad line is reported and the shell goes on.
int runShell(Runner &runner, std::istream &in, std::ostream &out, std::ostream &err, bool interactive)
{
    bool mistakes = false;
    std::string text;
    for (int number = 1;; ++number) {
        if (interactive)
            out << "marvane> " << std::flush;
        if (!std::getline(in, text))
            break;
        try {
            if (std::optional<Step> step = parseStep(text, {"<stdin>", number}))
                runner.run(*step);
        } catch (const SourceError &error) {
            err << error.what() << "\n";
            mistakes = true;
        }
        out.flush();
    }
    if (interactive)
        out << "\n";
    int status = runner.finish();
    return mistakes ? kExitUsage : status;
}

} // namespace

int runCommandLine(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err,
                   bool interactive)
{
    Invocation invocation;
    try {
        for (const std::string &arg : args)
            if (arg == "-h" || arg == "--help") {
                out << kUsage;
                return kExitDone;
            }
        invocation = parseArguments(args);
        if (invocation.command == "profiles")
            return listProfiles(out);
        if (invocation.command == "inspect")
            return inspect(invocation, out);

        RunOptions options{loadProfile(invocation.profile), invocation.preferences, invocation.traceAcpi,
                           invocation.traceEc, invocation.firmware};
        std::vector<Script> scripts = readScripts(invocation, in);
        bool shell = invocation.command == "shell";
        Transcript transcript(out, invocation.format, shell);
        Runner runner(options, transcript, err);
        if (shell)
            return runShell(runner, in, out, err, interactive);
        try {
            for (const Script &script : scripts)
                script.forEachStep([&](const Step &step) { runner.run(step); });
        } catch (const SourceError &error) {
            err << error.what() << "\n";
            runner.finish();
            return kExitUsage;
        }
        return runner.finish();
    } catch (const UsageError &error) {
        err << "marvane-sim: " << error.what() << "\n" << kUsage;
    } catch (const SourceError &error) {
        err << error.what() << "\n";
    } catch (const std::invalid_argument &error) {
        err << "marvane-sim: " << error.what() << "\n";
    } catch (const FirmwareError &error) {
        err << "marvane-sim: " << error.what() << "\n";
    }
    return kExitUsage;
}

} // namespace sim
