#include "sim/scenario/Shell.h"

#include "sim/profiles/Preference.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/Help.h"
#include "sim/scenario/LineEditor.h"
#include "sim/scenario/Printable.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/ScriptLine.h"

#include <cstdlib>
#include <iostream>

namespace sim {

namespace {

// help, help COMMAND: true when the line asks for help (answered on `help`); throws SourceError
// for a name that is no command.
bool answerHelp(const ScriptLine &line, std::ostream &help)
{
    if (line.empty() || line[0] != "help")
        return false;
    if (line.size() > 2)
        line.fail("usage: help [COMMAND]");
    if (line.size() == 1) {
        help << helpList();
        return true;
    }
    std::optional<std::string> details = helpFor(line[1]);
    if (!details)
        line.fail("no command \"" + line[1] + "\" (help lists them)");
    help << *details;
    return true;
}

class StreamLines : public LineSource {
public:
    explicit StreamLines(std::istream &in) : in_(in) {}

    // Throws SourceError for a line that cannot be read whole (too long, a read error).
    std::optional<std::string> next() override
    {
        std::string text;
        if (!readScriptLine(in_, text, {"<stdin>", ++number_}))
            return std::nullopt;
        return text;
    }

private:
    std::istream &in_;
    int number_ = 0;
};

int readCommands(Runner &runner, LineSource &lines, std::ostream &help, std::ostream &err)
{
    bool mistakes = false;
    for (int number = 1;; ++number) {
        std::optional<std::string> text;
        try {
            text = lines.next();
        } catch (const SourceError &error) {
            // A line that cannot be read whole ends the input: what follows is no line of its own.
            err << printable(error.text()) << "\n";
            mistakes = true;
            break;
        }
        if (!text)
            break;
        try {
            SourceLocation where{"<stdin>", number};
            if (!answerHelp(ScriptLine(*text, where), help)) {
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
    }
    int status = runner.finish();
    return mistakes ? kExitUsage : status;
}

} // namespace

int runShell(Runner &runner, std::istream &in, std::ostream &help, std::ostream &err, bool interactive)
{
    if (!interactive) {
        StreamLines lines(in);
        return readCommands(runner, lines, help, err);
    }
    LineEditor editor(
        historyPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
        [](const std::vector<std::string> &words) { return shellCompletions(words, driverPreferenceKeys()); },
        err);
    return readCommands(runner, editor, help, err);
}

std::vector<std::string> shellCompletions(const std::vector<std::string> &words,
                                          const std::vector<std::string> &preferenceKeys)
{
    std::vector<std::string> names;
    for (const CommandHelp &command : commandHelp())
        names.push_back(command.name);
    names.push_back("help");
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
