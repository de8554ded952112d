#include "sim/scenario/LineEditor.h"

#include <histedit.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>

namespace sim {

namespace {

// Enough for every session a developer would want to scroll back through.
constexpr int kHistorySize = 1000;

// The words of the line up to the cursor; the last is the one being typed (empty after a blank).
std::vector<std::string> wordsBeforeCursor(const LineInfo *line)
{
    std::vector<std::string> words(1);
    for (const char *c = line->buffer; c < line->cursor; ++c) {
        if (*c == ' ' || *c == '\t') {
            if (!words.back().empty())
                words.emplace_back();
        } else {
            words.back() += *c;
        }
    }
    return words;
}

std::string commonPrefix(const std::vector<std::string> &words)
{
    std::string prefix = words.front();
    for (const std::string &word : words) {
        size_t n = 0;
        while (n < prefix.size() && n < word.size() && prefix[n] == word[n])
            ++n;
        prefix.resize(n);
    }
    return prefix;
}

} // namespace

std::optional<std::string> historyPath(const char *xdgStateHome, const char *home)
{
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/marvane-sim/history";
    if (home && home[0])
        return std::string(home) + "/.local/state/marvane-sim/history";
    return std::nullopt;
}

LineEditor::LineEditor(std::optional<std::string> historyFile, Completer completer, std::ostream &errors)
    : editor_(el_init("marvane-sim", stdin, stdout, stderr)), history_(history_init()),
      historyFile_(std::move(historyFile)), completer_(std::move(completer)), errors_(errors)
{
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    if (historyFile_ && std::filesystem::exists(*historyFile_) &&
        history(history_, &event, H_LOAD, historyFile_->c_str()) < 0)
        historyTrouble("cannot read the history " + *historyFile_);

    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 1);  // the terminal is restored if a signal ends the shell
    el_set(editor_, EL_PROMPT, &LineEditor::prompt);
    el_set(editor_, EL_HIST, history, history_);
    // The wide form: the narrow EL_ADDFN copies the name and help text and never frees them.
    el_wset(editor_, EL_ADDFN, L"marvane-complete", L"complete the word before the cursor", &LineEditor::completeKey);
    el_set(editor_, EL_BIND, "^I", "marvane-complete", nullptr);
    el_source(editor_, nullptr);  // the person's own ~/.editrc
}

LineEditor::~LineEditor()
{
    el_end(editor_);
    history_end(history_);
}

std::optional<std::string> LineEditor::next()
{
    int count = 0;
    const char *line = el_gets(editor_, &count);
    if (!line || count <= 0) {
        std::fputs("\n", stdout);  // the end of input leaves the terminal on a fresh line
        std::fflush(stdout);
        return std::nullopt;
    }
    std::string text(line, static_cast<size_t>(count));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Kept as typed, but without the blank that a completion leaves at the end.
    std::string kept = text.substr(0, text.find_last_not_of(" \t") + 1);
    if (!kept.empty()) {
        HistEvent event;
        history(history_, &event, H_ENTER, kept.c_str());
        save();
    }
    return text;
}

char *LineEditor::prompt(editline *)
{
    static char text[] = "marvane> ";
    return text;
}

unsigned char LineEditor::completeKey(editline *editor, int)
{
    void *self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<LineEditor *>(self)->complete();
}

// One match is completed with a blank after it; several are completed as far as they agree,
// and listed when that adds nothing.
unsigned char LineEditor::complete()
{
    std::vector<std::string> words = wordsBeforeCursor(el_line(editor_));
    std::vector<std::string> matches = completer_(words);
    if (matches.empty())
        return CC_ERROR;
    const std::string &typed = words.back();
    std::string prefix = commonPrefix(matches);
    if (matches.size() == 1)
        prefix += " ";
    if (prefix.size() > typed.size()) {
        el_insertstr(editor_, prefix.c_str() + typed.size());
        return CC_REFRESH;
    }
    std::string list;
    for (const std::string &match : matches)
        list += (list.empty() ? "\n" : "  ") + match;
    std::fputs((list + "\n").c_str(), stdout);
    return CC_REDISPLAY;
}

void LineEditor::save()
{
    if (!historyFile_)
        return;
    std::filesystem::path folder = std::filesystem::path(*historyFile_).parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);  // the history is the person's own
    HistEvent event;
    if (history(history_, &event, H_SAVE, historyFile_->c_str()) < 0)
        historyTrouble("cannot write the history " + *historyFile_);
}

void LineEditor::historyTrouble(const std::string &what)
{
    errors_ << "marvane-sim: " << what << "; this shell keeps no history\n";
    historyFile_.reset();
}

} // namespace sim
