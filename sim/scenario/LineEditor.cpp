#include "sim/scenario/LineEditor.h"

#include "sim/scenario/Printable.h"
#include "sim/scenario/ScriptLine.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace sim {

namespace {

// Enough for every session a developer would want to scroll back through.
constexpr int kHistorySize = 1000;
// The file gets each line as it is typed and is cut back to the last kHistorySize when a shell
// starts and finds it twice that long.
constexpr int kHistoryFileLimit = 2 * kHistorySize;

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

std::optional<HistoryPlace> historyPlace(const char *xdgStateHome, const char *home)
{
    if (xdgStateHome && xdgStateHome[0] == '/')
        return HistoryPlace{"XDG_STATE_HOME", xdgStateHome, "marvane-sim"};
    if (home && home[0])
        return HistoryPlace{"HOME", home, ".local/state/marvane-sim"};
    return std::nullopt;
}

LineEditor::LineEditor(const std::optional<HistoryPlace> &place, Completer completer, std::ostream &errors)
    : editor_(el_init("marvane-sim", stdin, stdout, stderr)), history_(history_init()),
      completer_(std::move(completer)), errors_(errors)
{
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    if (place) {
        historyFile_ = place->file();
        openHistory(*place);
    }

    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 1);  // the terminal is restored if a signal ends the shell
    el_set(editor_, EL_PROMPT, &LineEditor::prompt);
    el_set(editor_, EL_HIST, history, history_);
    // Ctrl-C and Ctrl-Z reach the editor as keys, so that Ctrl-C cancels the line as shells do
    // rather than interrupting the whole program; Ctrl-Z still suspends it.
    el_set(editor_, EL_SETTY, "-d", "-isig", nullptr);
    // The wide form: the narrow EL_ADDFN copies the name and help text and never frees them.
    el_wset(editor_, EL_ADDFN, L"marvane-complete", L"complete the word before the cursor", &LineEditor::completeKey);
    el_wset(editor_, EL_ADDFN, L"marvane-cancel", L"cancel the line being typed", &LineEditor::cancelKey);
    el_wset(editor_, EL_ADDFN, L"marvane-suspend", L"suspend the shell", &LineEditor::suspendKey);
    el_set(editor_, EL_BIND, "^I", "marvane-complete", nullptr);
    el_set(editor_, EL_BIND, "^C", "marvane-cancel", nullptr);
    el_set(editor_, EL_BIND, "^Z", "marvane-suspend", nullptr);
    el_source(editor_, nullptr);  // the person's own ~/.editrc
}

LineEditor::~LineEditor()
{
    el_end(editor_);
    history_end(history_);
    if (historyOut_)
        std::fclose(historyOut_);
}

std::optional<std::string> LineEditor::next()
{
    ++number_;
    int count = 0;
    const char *line;
    for (;;) {
        // The editor's own terminal mode before the prompt shows (el_gets would set it after):
        // a Ctrl-C typed at once is the editor's too, not the terminal's.
        el_set(editor_, EL_PREP_TERM, 1);
        errno = 0;
        line = el_gets(editor_, &count);
        if (line || count >= 0 || errno != EINTR)
            break;
        // A signal from outside while the line was typed (an editrc that keeps the terminal's
        // own Ctrl-C does the same): the line is dropped, and a fresh prompt follows.
        std::fputs("\n", stdout);
    }
    if (!line || count <= 0) {
        std::fputs("\n", stdout);  // the end of input leaves the terminal on a fresh line
        std::fflush(stdout);
        return std::nullopt;
    }
    std::string text(line, static_cast<size_t>(count));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // As a script line would be, so that a pasted line is taken the same as from a pipe.
    if (text.size() > kMaxScriptLine)
        throw SourceError({"<stdin>", number_}, "the line is longer than " + std::to_string(kMaxScriptLine) + " bytes");
    // Kept as typed, but without the blank that a completion leaves at the end.
    std::string kept = text.substr(0, text.find_last_not_of(" \t") + 1);
    HistEvent event;
    if (!kept.empty() && !(history(history_, &event, H_FIRST) == 0 && kept == event.str)) {
        history(history_, &event, H_ENTER, kept.c_str());
        append(kept);
    }
    return text;
}

char *LineEditor::prompt(editline *)
{
    static char text[] = "marvane> ";
    return text;
}

LineEditor &LineEditor::of(editline *editor)
{
    void *self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<LineEditor *>(self);
}

unsigned char LineEditor::completeKey(editline *editor, int) { return of(editor).complete(); }

// As shells do: ^C where the cursor was, the line dropped, a fresh prompt.
unsigned char LineEditor::cancelKey(editline *editor, int)
{
    const LineInfo *line = el_line(editor);
    std::fputs("^C\n", stdout);
    el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
    el_deletestr(editor, static_cast<int>(line->lastchar - line->buffer));
    return CC_REDISPLAY;
}

// What the terminal's own Ctrl-Z does: the editor puts the terminal back as it found it, the
// shell stops, and `fg` brings both back.
unsigned char LineEditor::suspendKey(editline *, int)
{
    kill(0, SIGTSTP);
    return CC_REDISPLAY;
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

// Another shell may be writing the same file: each takes the lock for what it reads or writes,
// and writes only its own lines, at the end. A file is created only where nothing is, so a
// symbolic link to nothing is not written through.
void LineEditor::openHistory(const HistoryPlace &place)
{
    const std::string &file = *historyFile_;
    // A HOME that does not exist (a service's, a mistyped one) is no place to make a home in.
    struct stat root;
    int missing = ::stat(place.root.c_str(), &root) != 0 ? errno : S_ISDIR(root.st_mode) ? 0 : ENOTDIR;
    if (missing) {
        historyTrouble("cannot use the history " + file + ": " + place.variable + "=" + place.root + ": " +
                       std::strerror(missing));
        return;
    }
    // What cannot be made here, the open below tells.
    std::filesystem::path folder = place.root;
    for (const std::filesystem::path &part : std::filesystem::path(place.below)) {
        folder /= part;
        ::mkdir(folder.c_str(), 0700);  // the history is the person's own
    }
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST)  // made by another shell meanwhile, or a link to nothing
        fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        struct stat link;
        bool dangling = errno == ENOENT && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        historyTrouble("cannot use the history " + file + ": " +
                       (dangling ? "a symbolic link to nothing" : std::strerror(errno)));
        return;
    }
    historyOut_ = fdopen(fd, "a");
    if (!historyOut_) {
        ::close(fd);
        historyTrouble("cannot use the history " + file + ": " + std::strerror(errno));
        return;
    }
    HistEvent event;
    struct stat status;
    lockHistory(LOCK_EX);
    if (::fstat(fd, &status) == 0 && status.st_size == 0)
        history(history_, &event, H_SAVE_FP, historyOut_);  // the file's header, no lines yet
    int loaded = std::fflush(historyOut_) == 0 ? history(history_, &event, H_LOAD, file.c_str()) : -1;
    if (loaded > kHistoryFileLimit) {
        if (::ftruncate(fd, 0) != 0 || std::fseek(historyOut_, 0, SEEK_SET) != 0 || history(history_, &event, H_SAVE_FP, historyOut_) < 0 ||
            std::fflush(historyOut_) != 0)
            loaded = -1;
    }
    lockHistory(LOCK_UN);
    if (loaded < 0)
        historyTrouble("cannot read the history " + file);
}

void LineEditor::append(const std::string &line)
{
    if (!historyOut_)
        return;
    // A history of its own for the one line: libedit writes a whole history, in its own format.
    struct history *one = history_init();
    HistEvent event;
    history(one, &event, H_SETSIZE, 1);
    history(one, &event, H_ENTER, line.c_str());
    lockHistory(LOCK_EX);
    bool written = history(one, &event, H_SAVE_FP, historyOut_) >= 0 && std::fflush(historyOut_) == 0;
    lockHistory(LOCK_UN);
    history_end(one);
    if (!written)
        historyTrouble("cannot write the history " + *historyFile_);
}

void LineEditor::lockHistory(int operation)
{
    while (::flock(fileno(historyOut_), operation) != 0 && errno == EINTR) {
    }
}

void LineEditor::historyTrouble(const std::string &what)
{
    errors_ << "marvane-sim: " << printable(what) << "; this shell keeps no history\n";
    historyFile_.reset();
    if (historyOut_)
        std::fclose(historyOut_);
    historyOut_ = nullptr;
}

} // namespace sim
