#pragma once
// The shell's lines from a person at a terminal: line editing, a history kept across runs and
// tab completion, through libedit.
#include "sim/scenario/LineSource.h"

#include <cstdio>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct editline;
struct history;

namespace sim {

// Where the history is kept: $XDG_STATE_HOME/marvane-sim/history, else
// $HOME/.local/state/marvane-sim/history; nowhere without either (an XDG_STATE_HOME that is
// not an absolute path does not count). The variable's folder must exist: the shell creates
// only the folders below it.
struct HistoryPlace {
    std::string variable;  // XDG_STATE_HOME or HOME
    std::string root;      // its value, the person's folder
    std::string below;     // the folders under it that hold the history

    std::string file() const { return root + "/" + below + "/history"; }
};
std::optional<HistoryPlace> historyPlace(const char *xdgStateHome, const char *home);

class LineEditor : public LineSource {
public:
    // The words that may complete the last of the words typed before the cursor.
    using Completer = std::function<std::vector<std::string>(const std::vector<std::string> &words)>;

    // Edits on standard input and output. The history is read from its file (if any) and each
    // line is added to its end at once; a history that cannot be read or written is reported
    // on `errors` once, and the shell goes on without it.
    LineEditor(const std::optional<HistoryPlace> &history, Completer completer, std::ostream &errors);
    ~LineEditor() override;
    LineEditor(const LineEditor &) = delete;
    LineEditor &operator=(const LineEditor &) = delete;

    // A line cancelled with Ctrl-C is an empty one.
    std::optional<std::string> next() override;

private:
    static char *prompt(editline *editor);
    static LineEditor &of(editline *editor);
    static unsigned char completeKey(editline *editor, int key);
    static unsigned char cancelKey(editline *editor, int key);
    static unsigned char suspendKey(editline *editor, int key);
    unsigned char complete();
    void openHistory(const HistoryPlace &place);
    void append(const std::string &line);
    void lockHistory(int operation);
    void historyTrouble(const std::string &what);

    editline *editor_;
    struct history *history_;
    std::optional<std::string> historyFile_;
    std::FILE *historyOut_ = nullptr;  // the history file, open for adding at its end
    Completer completer_;
    std::ostream &errors_;
    int number_ = 0;
};

} // namespace sim
