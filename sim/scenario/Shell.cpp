#include "sim/scenario/Shell.h"

#include "sim/profiles/Preference.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/Help.h"
#include "sim/scenario/LineEditor.h"
#include "sim/scenario/Printable.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/ScriptLine.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace sim {

namespace {

const char *const kEnding = "Ctrl-D, quit or exit ends the shell: the notebook runs until idle and the driver is unloaded.\n";

// help, help COMMAND: true when the line asks for help (answered on `help`); throws SourceError
// for a name that is no command.
bool answerHelp(const ScriptLine &line, std::ostream &help)
{
    if (line.empty() || line[0] != "help")
        return false;
    if (line.size() > 2)
        line.fail("usage: help [COMMAND]");
    if (line.size() == 1) {
        help << helpList() << kEnding;
        return true;
    }
    if (line[1] == "quit" || line[1] == "exit") {
        help << "quit, exit\n  " << kEnding;
        return true;
    }
    std::optional<std::string> details = helpFor(line[1]);
    if (!details)
        line.fail("no command \"" + line[1] + "\" (help lists them)");
    help << *details;
    return true;
}

// quit, exit: true when the line ends the shell.
bool endsShell(const ScriptLine &line)
{
    if (line.empty() || (line[0] != "quit" && line[0] != "exit"))
        return false;
    if (line.size() > 1)
        line.fail("usage: " + line[0] + " (it takes nothing)");
    return true;
}

class StreamLines : public LineSource {
public:
    explicit StreamLines(std::istream &in) : in_(in) {}

    std::optional<std::string> next() override
    {
        std::string text;
        if (unreadable_)
            return std::nullopt;
        try {
            if (!readScriptLine(in_, text, {"<stdin>", ++number_}))
                return std::nullopt;
        } catch (const SourceError &) {
            unreadable_ = in_.bad();
            if (!unreadable_)  // too long: the rest of it is no line of its own
                in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            throw;
        }
        return text;
    }

private:
    std::istream &in_;
    int number_ = 0;
    bool unreadable_ = false;
};

// While a person types at the shell, Ctrl-C during a command is noted instead of ending the
// program: the command runs to its end (the driver is never cut off half-way), then the prompt.
class InterruptsNoted {
public:
    InterruptsNoted()
    {
        struct sigaction noted = {};
        noted.sa_handler = [](int) { seen_ = 1; };
        noted.sa_flags = SA_RESTART;
        sigemptyset(&noted.sa_mask);
        sigaction(SIGINT, &noted, &previous_);
    }
    ~InterruptsNoted() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptsNoted(const InterruptsNoted &) = delete;
    InterruptsNoted &operator=(const InterruptsNoted &) = delete;

    // Whether Ctrl-C came since the last call.
    bool taken()
    {
        bool seen = seen_;
        seen_ = 0;
        return seen;
    }

private:
    static inline volatile sig_atomic_t seen_ = 0;
    struct sigaction previous_;
};

// A mistake ends a script's status as 2 wherever it is; a person at a terminal sees each one
// when it happens and goes on, so there the status is the session's.
int readCommands(Runner &runner, LineSource &lines, std::ostream &help, std::ostream &err,
                 InterruptsNoted *interrupts)
{
    bool mistakes = false;
    for (int number = 1;; ++number) {
        std::optional<std::string> text;
        try {
            text = lines.next();
        } catch (const SourceError &error) {
            err << printable(error.text()) << "\n";
            mistakes = true;
            continue;
        }
        if (!text)
            break;
        try {
            SourceLocation where{"<stdin>", number};
            ScriptLine line(*text, where);
            if (endsShell(line))
                break;
            if (interrupts)
                interrupts->taken();
            if (!answerHelp(line, help)) {
                if (std::optional<Step> step = parseStep(*text, where))
                    runner.run(*step);
            }
        } catch (const FirmwareStopped &error) {
            err << printable(error.text()) << "\n";
            mistakes = true;
            break;
        } catch (const SourceError &error) {
            err << printable(error.text()) << "\n";
            mistakes = true;
        }
        help.flush();
        if (interrupts && interrupts->taken())
            err << "marvane-sim: a command runs to its end; Ctrl-C cancels a line being typed ("
                << "Ctrl-D, quit or exit ends the shell)\n";
    }
    int status = runner.finish();
    return mistakes && !interrupts ? kExitUsage : status;
}

} // namespace

int runShell(Runner &runner, std::istream &in, std::ostream &help, std::ostream &err, bool interactive)
{
    if (!interactive) {
        StreamLines lines(in);
        return readCommands(runner, lines, help, err, nullptr);
    }
    help << "help lists the commands; " << kEnding;
    help.flush();
    InterruptsNoted interrupts;
    LineEditor editor(
        historyPlace(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
        [](const std::vector<std::string> &words) { return shellCompletions(words, driverPreferenceKeys()); },
        err);
    return readCommands(runner, editor, help, err, &interrupts);
}

std::vector<std::string> shellCompletions(const std::vector<std::string> &words,
                                          const std::vector<std::string> &preferenceKeys)
{
    std::vector<std::string> names;
    for (const CommandHelp &command : commandHelp())
        names.push_back(command.name);
    names.insert(names.end(), {"help", "quit", "exit"});
    std::vector<std::string> candidates;
    if (words.size() <= 1 || (words[0] == "help" && words.size() == 2))
        candidates = names;
    else if (words[0] != "help")
        candidates = argumentWords(words[0], words.size() - 1, preferenceKeys);
    const std::string typed = words.empty() ? "" : words.back();
    std::vector<std::string> matches;
    for (const std::string &candidate : candidates)
        if (candidate.compare(0, typed.size(), typed) == 0)
            matches.push_back(candidate);
    return matches;
}

} // namespace sim
