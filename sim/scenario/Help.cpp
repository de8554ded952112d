/*
 * Builds the help text from the table commandHelp() returns, adding the shell's own entry at the
 * end in both the list and the lookup. The list puts each command's syntax and summary in two
 * columns; the lookup prints one command's syntax with its summary and details indented beneath.
 */
#include "sim/scenario/Help.h"

#include "sim/scenario/Commands.h"

namespace sim {

namespace {

// The shell's own command, which no script has.
const CommandHelp kHelp = {"help", "help [COMMAND]", "this list, or one command in detail", ""};

// Summaries start in this column; a longer syntax puts its summary on the next line.
constexpr size_t kSummaryColumn = 26;

std::string listed(const CommandHelp &command)
{
    std::string line = "  " + command.syntax;
    // At least two blanks must fit before the summary: a 22-character syntax is padded from 24 to
    // 26, while 23 characters already move the summary down.
    if (line.size() + 1 < kSummaryColumn)
        line.resize(kSummaryColumn, ' ');
    else
        line += "\n" + std::string(kSummaryColumn, ' ');
    return line + command.summary + "\n";
}

std::string indented(const std::string &lines)
{
    std::string text;
    // Text after the last line feed is dropped, so details must end with one or be empty.
    for (size_t from = 0, end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1)
        text += "  " + lines.substr(from, end - from + 1);
    return text;
}

} // namespace

std::string helpList()
{
    std::string text = "Commands, one a line (help COMMAND tells more):\n";
    for (const CommandHelp &command : commandHelp())
        text += listed(command);
    return text + listed(kHelp);
}

std::optional<std::string> helpFor(const std::string &name)
{
    std::vector<CommandHelp> commands = commandHelp();
    commands.push_back(kHelp);
    for (const CommandHelp &command : commands)
        if (command.name == name)
            return command.syntax + "\n" + indented(command.summary + "\n" + command.details);
    return std::nullopt;
}

} // namespace sim
