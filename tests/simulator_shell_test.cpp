// The shell as a person uses it: help from the command table, completion, where the history is
// kept, and the whole on a pseudo-terminal, typed at key by key.
#include "SimulatorRun.h"

#include "sim/scenario/Commands.h"
#include "sim/scenario/LineEditor.h"
#include "sim/scenario/Shell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

using Words = std::vector<std::string>;

TEST(ShellHelp, ListsEveryCommandAndTellsOneInDetail)
{
    SimulatorRun run = simulate({"shell"}, "help\nhelp press\nhelp show\nhelp frob\nhelp press radio\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "<stdin>:4: no command \"frob\" (help lists them)\n<stdin>:5: usage: help [COMMAND]\n");
    // Each command's line, its summary after the syntax or on the next line when that is long.
    for (const sim::CommandHelp &command : sim::commandHelp()) {
        size_t at = run.out.find("\n  " + command.syntax);
        ASSERT_NE(at, std::string::npos) << command.syntax << "\n" << run.out;
        size_t summary = run.out.find_first_not_of(" \n", at + 3 + command.syntax.size());
        EXPECT_EQ(run.out.compare(summary, command.summary.size(), command.summary), 0) << command.syntax;
    }
    EXPECT_NE(run.out.find("\n  help [COMMAND]  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\npress NAME ...\n  what the notebook does for each key named\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n    brightness-down  notify 0x11       the driver steps the panel down\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n    radio            event bit 0x2000  the driver switches Bluetooth and WiFi"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nshow\n  the notebook's state, as sim lines, without asking the driver\n"),
              std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(" sim help"), std::string::npos) << "help is no scenario command";
}

TEST(ShellHelp, InJsonOrSvgHelpGoesToStandardErrorAndTheTranscriptKeepsItsFormat)
{
    for (const char *format : {"jsonl", "svg"}) {
        SimulatorRun run = simulate({"shell", "--format", format}, "help show\nshow\n");
        EXPECT_EQ(run.status, 0) << format << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("show\n  the notebook's state", 0), 0u) << format << "\n" << run.err;
        EXPECT_EQ(run.out.find("the notebook's state"), std::string::npos) << format << "\n" << run.out;
        EXPECT_NE(run.out.find("time 0.000000"), std::string::npos) << format << "\n" << run.out;
    }
    SimulatorRun text = simulate({"shell"}, "help show\n");
    EXPECT_NE(text.out.find("\nshow\n  the notebook's state"), std::string::npos) << text.out;
    EXPECT_EQ(text.err, "");
}

TEST(ShellEnd, QuitAndExitEndItAsTheEndOfTheInputDoes)
{
    for (const char *command : {"quit", "exit"}) {
        SimulatorRun run = simulate({"shell"}, std::string("press radio\n") + command + "\nshow\n");
        EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
        EXPECT_EQ(run.out.find(" sim show\n"), std::string::npos) << command << ": nothing after it is read";
        EXPECT_NE(run.out.find(" sim unloaded, 0 objects alive\n"), std::string::npos) << command;
    }
    SimulatorRun run = simulate({"shell"}, "exit now\nhelp quit\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "<stdin>:1: usage: exit (it takes nothing)\n");
    EXPECT_NE(run.out.find("quit, exit\n  Ctrl-D, quit or exit ends the shell"), std::string::npos) << run.out;
}

// The README's table of scenario commands is written by hand; it must name the same commands,
// with the same syntax, as help.
TEST(ShellHelp, TheReadmeTableAgreesWithHelp)
{
    std::ifstream readme(MARVANE_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme);
    Words rows;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("### ", 0) == 0)
            inSection = line == "### Scenario commands";
        if (!inSection || line.rfind("| `", 0) != 0)
            continue;
        std::string syntax = line.substr(3, line.find("` |") - 3);
        for (size_t bar; (bar = syntax.find("\\|")) != std::string::npos;)
            syntax.erase(bar, 1);  // a table cell escapes its bars
        rows.push_back(syntax);
    }
    Words syntaxes;
    for (const sim::CommandHelp &command : sim::commandHelp())
        syntaxes.push_back(command.syntax);
    syntaxes.push_back("help [COMMAND]");
    EXPECT_EQ(rows, syntaxes);
}

TEST(ShellCompletion, CommandsKeysMethodsDisplayStatesAndPreferenceKeys)
{
    const Words preferences = {"DimBacklightOnAC/DC", "DimBrightnessByLevels", "FinerBrightnessControl"};
    struct Row {
        Words typed;
        Words completions;
    };
    const Row rows[] = {
        {{""}, {"load", "unload", "pref", "notify", "press", "event", "key", "sleep", "wake", "dump", "ec", "pin",
                "unpin", "ec-busy", "method", "fault", "display", "wait", "expect", "show", "help", "quit", "exit"}},
        {{"e"}, {"event", "ec", "ec-busy", "expect", "exit"}},
        {{"help", "sh"}, {"show"}},
        {{"press", "b"}, {"brightness-down", "brightness-up", "brightness"}},
        {{"press", "radio", "t"}, {"touchpad"}},
        {{"method", ""}, {"VPCR", "VPCW", "_CFG", "CFG", "GNBM", "SWFD", "SBTD", "SBCM", "SBMC", "GBMD", "SALS", "SFCM"}},
        {{"method", "SB"}, {"SBTD", "SBCM", "SBMC"}},
        {{"method", "SBCM", "f"}, {"fail"}},
        {{"fault", "GNBM", ""}, {"after"}},
        {{"display", "no-"}, {"no-parameters", "no-brightness", "no-value"}},
        {{"pref", "Dim"}, {"DimBacklightOnAC/DC", "DimBrightnessByLevels"}},
        {{"pref", "FinerBrightnessControl", "t"}, {"true"}},
        {{"expect", "a"}, {"acpi"}},
        {{"ec-busy", ""}, {"stuck"}},
        {{"notify", ""}, {}},
        {{"display", "absent", ""}, {}},
        {{"frob", ""}, {}},
    };
    for (const Row &row : rows) {
        std::ostringstream typed;
        for (const std::string &word : row.typed)
            typed << "[" << word << "]";
        EXPECT_EQ(sim::shellCompletions(row.typed, preferences), row.completions) << typed.str();
    }
}

TEST(ShellHistory, KeptUnderTheStateHomeElseUnderHome)
{
    struct Row {
        const char *xdgStateHome;
        const char *home;
        std::optional<std::string> path;
        const char *variable;  // whose folder must exist
    };
    const Row rows[] = {
        {"/state", "/home/dev", "/state/marvane-sim/history", "XDG_STATE_HOME"},
        {nullptr, "/home/dev", "/home/dev/.local/state/marvane-sim/history", "HOME"},
        {"", "/home/dev", "/home/dev/.local/state/marvane-sim/history", "HOME"},
        {"relative/state", "/home/dev", "/home/dev/.local/state/marvane-sim/history", "HOME"},
        {nullptr, nullptr, std::nullopt, ""},
        {nullptr, "", std::nullopt, ""},
    };
    for (const Row &row : rows) {
        std::optional<sim::HistoryPlace> place = sim::historyPlace(row.xdgStateHome, row.home);
        std::string name = std::string(row.xdgStateHome ? row.xdgStateHome : "(unset)") + " " +
                           (row.home ? row.home : "(unset)");
        EXPECT_EQ(place ? std::optional(place->file()) : std::nullopt, row.path) << name;
        EXPECT_EQ(place ? place->variable : "", row.variable) << name;
    }
}

// marvane-sim shell with its standard input and output on a pseudo-terminal, as a person at a
// terminal has it, and its standard error in a file. HOME and XDG_STATE_HOME point into a
// folder of the test's own.
class Terminal {
public:
    // Through a pipe instead of a terminal; or under a shell with job control (bash), which the
    // test tells to start marvane-sim, so that Ctrl-Z stops it and `fg` brings it back.
    enum Kind { Direct, Pipe, UnderBash };

    // `places`, when given, stand for the HOME and XDG_STATE_HOME entries ("HOME=...").
    Terminal(const std::string &folder, Kind kind = Direct, std::vector<std::string> places = {})
    {
        bool pipeInstead = kind == Pipe;
        if (places.empty())
            places = {"HOME=" + folder + "/home", "XDG_STATE_HOME=" + folder + "/state"};
        std::vector<std::string> env = places;
        env.insert(env.end(), {"TERM=dumb", "PATH=/usr/bin:/bin", "PS1=$ "});
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int input[2] = {-1, -1};
        if (pipeInstead) {
            signal(SIGPIPE, SIG_IGN);  // a shell gone early fails the test, not the test program
            if (pipe(input) || pipe(output_))
                std::abort();
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            posix_spawn_file_actions_adddup2(&actions, output_[1], 1);
            for (int fd : {input[0], input[1], output_[0], output_[1]})
                posix_spawn_file_actions_addclose(&actions, fd);
            in_ = input[1];
            out_ = output_[0];
        } else {
            master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master_ < 0 || grantpt(master_) || unlockpt(master_))
                std::abort();
            winsize size{24, 80, 0, 0};
            ioctl(master_, TIOCSWINSZ, &size);
            posix_spawn_file_actions_addopen(&actions, 0, ptsname(master_), O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, 0, 1);
            in_ = out_ = master_;
        }
        errPath_ = folder + "/stderr";
        if (kind == UnderBash)
            posix_spawn_file_actions_adddup2(&actions, 0, 2);  // bash's job control needs it a terminal
        else
            posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // the terminal becomes its own
        char *argv[] = {const_cast<char *>(MARVANE_SIM_PATH), const_cast<char *>("shell"), nullptr};
        char *bash[] = {const_cast<char *>("/bin/bash"), const_cast<char *>("--norc"), const_cast<char *>("--noprofile"),
                        const_cast<char *>("-i"), nullptr};
        char **command = kind == UnderBash ? bash : argv;
        if (posix_spawn(&pid_, command[0], &actions, &attributes, command, envp.data()) != 0)
            std::abort();
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeInstead) {
            close(input[0]);
            close(output_[1]);
        }
    }

    ~Terminal()
    {
        if (pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ != out_ && in_ >= 0)
            close(in_);
        close(out_);
    }

    // A long paste is written as the shell takes it, reading its echo meanwhile, so that neither
    // side waits for the other.
    void type(const std::string &keys)
    {
        for (size_t done = 0; done < keys.size();) {
            ssize_t n = ::write(in_, keys.data() + done, std::min<size_t>(keys.size() - done, 64));
            ASSERT_GT(n, 0);
            done += size_t(n);
            while (pump(0)) {
            }
        }
    }
    pid_t pid() const { return pid_; }

    // Reads until `text` shows after what an earlier wait found, and moves past it; false if the
    // output ends first (a guard against a shell that never answers, not a pause). Like a
    // person, a test waits for the prompt before it types the next line.
    bool waitFor(const std::string &text)
    {
        for (;;) {
            size_t found = screen().find(text, seen_);
            if (found != std::string::npos) {
                seen_ = found + text.size();
                return true;
            }
            if (!pump(10000))
                return false;
        }
    }

    // The input ends (Ctrl-D on the terminal, typed at the prompt: typed while the shell works,
    // the terminal's own line mode takes it and it never reaches the shell); reads the rest and
    // answers the exit status.
    int finish()
    {
        if (in_ == out_) {
            type("\x04");
        } else {
            close(in_);
            in_ = -1;
        }
        while (pump(10000)) {
        }
        if (!ended_) {
            ADD_FAILURE() << "the shell did not end with its input";
            return -1;  // the destructor kills it
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        std::ifstream err(errPath_);
        std::getline(err, err_, '\0');
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What was written, without the carriage returns that the terminal adds to each line feed.
    std::string screen() const
    {
        std::string text;
        for (char c : raw_)
            if (c != '\r')
                text += c;
        return text;
    }
    const std::string &err() const { return err_; }

private:
    bool pump(int timeoutMs)
    {
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {  // the terminal answers EIO once the shell has closed it
            ended_ = true;
            return false;
        }
        raw_.append(buffer, size_t(n));
        return true;
    }

    pid_t pid_ = 0;
    int master_ = -1, in_ = -1, out_ = -1;
    int output_[2] = {-1, -1};
    std::string errPath_, raw_, err_;
    size_t seen_ = 0;
    bool ended_ = false;
};

class ShellTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::TempDir() + "shell-terminal-" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/state");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string historyFile() const { return folder + "/state/marvane-sim/history"; }

    std::string folder;
};

TEST_F(ShellTerminal, APersonTypesCompletesRecallsAndAsksForHelp)
{
    {
        Terminal shell(folder);
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("lo\t");
        ASSERT_TRUE(shell.waitFor("load ")) << "a tab completes the command\n" << shell.screen();
        shell.type("\r");
        ASSERT_TRUE(shell.waitFor(" sim load\n")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("press rad\t\r");
        ASSERT_TRUE(shell.waitFor(" sim press radio\n")) << "a tab completes the key\n" << shell.screen();
        ASSERT_TRUE(shell.waitFor(" log Marvane: WiFi device Off (0x0)\n")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("\x1b[A\r");
        ASSERT_TRUE(shell.waitFor(" sim press radio\n")) << "the up arrow recalls the last line\n" << shell.screen();
        ASSERT_TRUE(shell.waitFor(" log Marvane: WiFi device On (0x1)\n")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("help\r");
        ASSERT_TRUE(shell.waitFor("\n  show                    the notebook's state")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("help press\r");
        ASSERT_TRUE(shell.waitFor("\n    touchpad         event bit 0x0020")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        shell.type("show\r");
        ASSERT_TRUE(shell.waitFor(" sim wifi on (EC 20 0x1)\n")) << shell.screen();
        ASSERT_TRUE(shell.waitFor(" sim no timer pending\n")) << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
        EXPECT_EQ(shell.finish(), 0) << shell.err();
        EXPECT_NE(shell.screen().find(" sim unloaded, 0 objects alive\n"), std::string::npos) << shell.screen();
        EXPECT_EQ(shell.err(), "");
    }
    EXPECT_TRUE(std::filesystem::exists(historyFile()));
    EXPECT_FALSE(std::filesystem::exists(folder + "/home/.local")) << "XDG_STATE_HOME wins over HOME";

    // The next shell remembers: two lines back is the help on press.
    Terminal again(folder);
    ASSERT_TRUE(again.waitFor("marvane> ")) << again.screen();
    again.type("\x1b[A\x1b[A\r");
    ASSERT_TRUE(again.waitFor("\n    touchpad         event bit 0x0020")) << again.screen();
    ASSERT_TRUE(again.waitFor("marvane> ")) << again.screen();
    EXPECT_EQ(again.finish(), 0) << again.err();
}

// As shells do: Ctrl-C drops the line being typed, and a signal from outside at the prompt does
// not end the shell; neither a cancelled nor a mistyped line makes the session's status 2.
TEST_F(ShellTerminal, CtrlCCancelsTheLineAndAMistakeIsNoFailureOfTheSession)
{
    Terminal shell(folder);
    ASSERT_TRUE(shell.waitFor("Ctrl-D, quit or exit ends the shell")) << shell.screen();
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("load\r");
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("press radio\x03");
    ASSERT_TRUE(shell.waitFor("press radio^C\n")) << shell.screen();
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    kill(shell.pid(), SIGINT);
    shell.type("press radoi\r");
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("show\r");
    ASSERT_TRUE(shell.waitFor(" sim wifi on (EC 20 0x1)\n")) << "the cancelled press did nothing\n" << shell.screen();
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("quit\r");
    EXPECT_EQ(shell.finish(), 0) << shell.err();
    EXPECT_NE(shell.screen().find(" sim unloaded, 0 objects alive\n"), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.err().find("interrupted"), std::string::npos) << shell.err();
    EXPECT_NE(shell.err().find("<stdin>:2: no key \"radoi\""), std::string::npos) << shell.err();
    std::ifstream history(historyFile());
    std::string kept((std::istreambuf_iterator<char>(history)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.find("radio\n"), std::string::npos) << "a cancelled line is not kept\n" << kept;
}

// A line longer than a script line may be is refused as it is from a pipe, and the shell goes on.
TEST_F(ShellTerminal, ALineOver4096BytesIsRefusedAsFromAPipe)
{
    const std::string refused = "<stdin>:2: the line is longer than 4096 bytes\n";
    SimulatorRun piped = simulate({"shell"}, "load\n" + std::string(4097, 'x') + "\nshow\n");
    EXPECT_EQ(piped.err, refused);
    EXPECT_NE(piped.out.find(" sim show\n"), std::string::npos) << "the line after it is read" << piped.out;
    EXPECT_EQ(piped.status, 2) << "a script's mistake";

    Terminal shell(folder);
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("load\r");
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type(std::string(4097, 'x') + "\r");
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("show\r");
    ASSERT_TRUE(shell.waitFor(" sim show\n")) << shell.screen();
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    EXPECT_EQ(shell.finish(), 0);
    EXPECT_EQ(shell.err(), refused);
}

// Every trouble with the history is a warning once; the shell starts and works without it.
TEST_F(ShellTerminal, AHistoryThatCannotBeUsedIsAWarningAndTheShellWorks)
{
    namespace fs = std::filesystem;
    struct Row {
        const char *name;
        std::function<void(const fs::path &state)> make;
        const char *reason;
    };
    const Row rows[] = {
        {"the history folder a file", [](const fs::path &state) { std::ofstream(state / "marvane-sim"); },
         "Not a directory"},
        {"a symbolic-link loop",
         [](const fs::path &state) {
             fs::create_directories(state / "marvane-sim");
             fs::create_symlink("history", state / "marvane-sim" / "history");
         },
         "Too many levels of symbolic links"},
        {"a symbolic link to nothing",
         [](const fs::path &state) {
             fs::create_directories(state / "marvane-sim");
             fs::create_symlink(state / "elsewhere", state / "marvane-sim" / "history");
         },
         "a symbolic link to nothing"},
    };
    for (const Row &row : rows) {
        fs::remove_all(folder + "/state");
        fs::create_directories(folder + "/state");
        row.make(folder + "/state");
        Terminal shell(folder);
        ASSERT_TRUE(shell.waitFor("marvane> ")) << row.name << "\n" << shell.screen();
        shell.type("show\r");
        ASSERT_TRUE(shell.waitFor(" sim time 0.000000\n")) << row.name << "\n" << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << row.name << "\n" << shell.screen();
        EXPECT_EQ(shell.finish(), 0) << row.name;
        EXPECT_EQ(shell.err(), "marvane-sim: cannot use the history " + historyFile() + ": " + row.reason +
                                   "; this shell keeps no history\n")
            << row.name;
        EXPECT_FALSE(fs::exists(folder + "/state/elsewhere")) << row.name << ": written through";
    }
}

// The shell makes the history's own folders below HOME or XDG_STATE_HOME, and never that folder
// itself: a HOME that does not exist (a service's, a mistyped one) stays so, and there is no history.
TEST_F(ShellTerminal, OnlyTheHistorysOwnFoldersAreMadeNeverTheHome)
{
    namespace fs = std::filesystem;
    struct Row {
        const char *name;
        std::vector<std::string> places;
        std::string made;       // the history file the shell keeps, if any
        std::string untouched;  // a folder that must not appear
        std::string warning;
    };
    const std::string missing = folder + "/gone/home";
    const Row rows[] = {
        {"a HOME without .local", {"HOME=" + folder + "/home"}, folder + "/home/.local/state/marvane-sim/history", "", ""},
        {"a HOME that does not exist",
         {"HOME=" + missing},
         "",
         folder + "/gone",
         "marvane-sim: cannot use the history " + missing + "/.local/state/marvane-sim/history: HOME=" + missing +
             ": No such file or directory; this shell keeps no history\n"},
        {"an XDG_STATE_HOME that does not exist",
         {"HOME=" + folder + "/home", "XDG_STATE_HOME=" + missing},
         "",
         folder + "/gone",
         "marvane-sim: cannot use the history " + missing + "/marvane-sim/history: XDG_STATE_HOME=" + missing +
             ": No such file or directory; this shell keeps no history\n"},
        {"a HOME that is a file",
         {"HOME=" + folder + "/home/file"},
         "",
         folder + "/home/file/.local",
         "marvane-sim: cannot use the history " + folder + "/home/file/.local/state/marvane-sim/history: HOME=" +
             folder + "/home/file: Not a directory; this shell keeps no history\n"},
    };
    std::ofstream(folder + "/home/file");
    for (const Row &row : rows) {
        fs::remove_all(folder + "/home/.local");
        Terminal shell(folder, Terminal::Direct, row.places);
        ASSERT_TRUE(shell.waitFor("marvane> ")) << row.name << "\n" << shell.screen();
        shell.type("show\r");
        ASSERT_TRUE(shell.waitFor(" sim time 0.000000\n")) << row.name << "\n" << shell.screen();
        ASSERT_TRUE(shell.waitFor("marvane> ")) << row.name << "\n" << shell.screen();
        EXPECT_EQ(shell.finish(), 0) << row.name;
        EXPECT_EQ(shell.err(), row.warning) << row.name;
        if (!row.made.empty()) {
            EXPECT_TRUE(fs::exists(row.made)) << row.name;
            for (fs::path made = fs::path(row.made).parent_path(); made != folder + "/home"; made = made.parent_path()) {
                EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << row.name << ": " << made;
            }
        }
        EXPECT_TRUE(row.untouched.empty() || !fs::exists(row.untouched)) << row.name << ": " << row.untouched << " made";
    }
}

// Each shell adds its own lines to the end of the file as they are typed: the one that ends last
// drops none of the other's.
TEST_F(ShellTerminal, TwoShellsAtOnceKeepEachOthersLines)
{
    {
        Terminal first(folder), second(folder);
        ASSERT_TRUE(first.waitFor("marvane> ")) << first.screen();
        ASSERT_TRUE(second.waitFor("marvane> ")) << second.screen();
        first.type("help load\r");
        ASSERT_TRUE(first.waitFor("marvane> ")) << first.screen();
        second.type("help show\r");
        ASSERT_TRUE(second.waitFor("marvane> ")) << second.screen();
        first.type("help wait\r");
        ASSERT_TRUE(first.waitFor("marvane> ")) << first.screen();
        EXPECT_EQ(second.finish(), 0) << second.err();
        EXPECT_EQ(first.finish(), 0) << first.err();
    }
    Terminal third(folder);
    ASSERT_TRUE(third.waitFor("marvane> ")) << third.screen();
    third.type("\x1b[A\x1b[A\r");
    ASSERT_TRUE(third.waitFor("\nshow\n  the notebook's state")) << "the second shell's line\n" << third.screen();
    ASSERT_TRUE(third.waitFor("marvane> ")) << third.screen();
    EXPECT_EQ(third.finish(), 0) << third.err();
}

// Ctrl-Z stops the shell, on a notebook's own tables too, and after `fg` it goes on where it was:
// the line being typed, the driver and acpiexec as they were.
// The file takes each line at its end; a shell that finds it over twice the history's 1000 lines
// cuts it back to the last 1000.
TEST_F(ShellTerminal, AHistoryFileTwiceTheHistoryIsCutBackToIt)
{
    std::filesystem::create_directories(folder + "/state/marvane-sim");
    {
        std::ofstream file(historyFile());
        file << "_HiStOrY_V2_\n";
        for (int i = 1; i <= 2001; ++i)
            file << "help\\040" << i << "\n";  // libedit's own format: a blank as \040
    }
    Terminal shell(folder);
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    shell.type("\x1b[A\r");
    ASSERT_TRUE(shell.waitFor("help 2001\n")) << "the last line of the file comes back\n" << shell.screen();
    ASSERT_TRUE(shell.waitFor("marvane> ")) << shell.screen();
    EXPECT_EQ(shell.finish(), 0) << shell.err();
    std::ifstream file(historyFile());
    std::vector<std::string> kept;
    for (std::string line; std::getline(file, line);)
        kept.push_back(line);
    ASSERT_EQ(kept.size(), 1u + 1000u);
    EXPECT_EQ(kept[1], "help\\0401002");
    EXPECT_EQ(kept.back(), "help\\0402001");
}

TEST_F(ShellTerminal, CtrlZAndFgLeaveTheShellWorking)
{
    Terminal bash(folder, Terminal::UnderBash);
    bash.type(std::string(MARVANE_SIM_PATH) + " shell --firmware " + MARVANE_TESTS_DIR +
              "/firmware/ideapad-z580.acpidump\r");
    ASSERT_TRUE(bash.waitFor("marvane> ")) << bash.screen();
    bash.type("load\r");
    ASSERT_TRUE(bash.waitFor(" log Marvane: WiFi device On (0x1)\n")) << bash.screen();
    ASSERT_TRUE(bash.waitFor("marvane> ")) << bash.screen();
    bash.type("press ra");
    ASSERT_TRUE(bash.waitFor("press ra")) << bash.screen();
    bash.type("\x1a");
    ASSERT_TRUE(bash.waitFor("Stopped")) << bash.screen();
    ASSERT_TRUE(bash.waitFor("$ ")) << bash.screen();
    bash.type("fg\r");
    ASSERT_TRUE(bash.waitFor("marvane> press ra")) << "the line as it was\n" << bash.screen();
    bash.type("dio\r");
    ASSERT_TRUE(bash.waitFor(" log Marvane: WiFi device Off (0x0)\n")) << bash.screen();
    ASSERT_TRUE(bash.waitFor("marvane> ")) << bash.screen();
    bash.type("quit\r");
    ASSERT_TRUE(bash.waitFor(" sim unloaded, 0 objects alive\n")) << bash.screen();
    ASSERT_TRUE(bash.waitFor("$ ")) << bash.screen();
    EXPECT_EQ(bash.finish(), 0) << bash.err();
}

TEST_F(ShellTerminal, ThroughAPipeThereIsNoPromptNoEditingAndNoHistory)
{
    Terminal shell(folder, Terminal::Pipe);
    shell.type("press radio\n\x1b[A\nhelp\n");
    EXPECT_EQ(shell.finish(), 2);
    EXPECT_EQ(shell.err(), "<stdin>:2: unknown command \"\\x1b[A\"\n") << "an arrow key is no editing on a pipe";
    EXPECT_EQ(shell.screen().find("marvane>"), std::string::npos) << shell.screen();
    EXPECT_NE(shell.screen().find(" log Marvane: WiFi device Off (0x0)\n"), std::string::npos) << shell.screen();
    EXPECT_NE(shell.screen().find("\n  help [COMMAND]  "), std::string::npos) << shell.screen();
    EXPECT_FALSE(std::filesystem::exists(historyFile())) << "nothing kept";
    EXPECT_FALSE(std::filesystem::exists(folder + "/home/.local")) << "nothing kept";
}

} // namespace
