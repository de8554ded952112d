// The marvane-sim command as a user runs it: subcommands, options, exit statuses, and the shell
// fed through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace {

// marvane-sim as a child process, its standard streams on pipes.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> args, const char *directory = nullptr)
    {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err))
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        if (directory)
            posix_spawn_file_actions_addchdir_np(&actions, directory);
        args.insert(args.begin(), MARVANE_SIM_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, MARVANE_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }

    ~Simulator()
    {
        closeInput();
        if (pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // A simulator that stops at a mistake may be gone before it reads its input: that is no
    // failure of the writer.
    void write(const std::string &text)
    {
        signal(SIGPIPE, SIG_IGN);
        ssize_t written = ::write(in_, text.data(), text.size());
        ASSERT_TRUE(written == ssize_t(text.size()) || (written < 0 && errno == EPIPE)) << errno;
    }

    void closeInput()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }

    // Reads standard output until a line ends with `tail`; false if the output ends first (a
    // guard against a simulator that never answers, not a pause).
    bool readUntilLineEndsWith(const std::string &tail)
    {
        for (;;) {
            size_t from = 0;
            for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
                std::string line = out.substr(from, end - from);
                if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
                    seen_.insert(from).second)
                    return true;
            }
            if (!pump(10000))
                return false;
        }
    }

    // Closes standard input, reads everything and answers the exit status.
    int finish()
    {
        closeInput();
        while (pump(60000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out, err;

private:
    // Takes what is there to read; false when both streams have ended or nothing came in time.
    bool pump(int timeoutMs)
    {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 0;
        for (pollfd &fd : fds)
            open += fd.fd >= 0 && !ended(fd.fd);
        if (!open || poll(fds, 2, timeoutMs) <= 0)
            return false;
        bool any = false;
        char buffer[4096];
        for (pollfd &fd : fds) {
            if (!(fd.revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd.fd == out_ ? out : err).append(buffer, size_t(n));
                any = true;
            } else {
                ended_.push_back(fd.fd);
            }
        }
        return any || !allEnded();
    }

    bool ended(int fd) const { return std::find(ended_.begin(), ended_.end(), fd) != ended_.end(); }
    bool allEnded() const { return ended(out_) && ended(err_); }

    pid_t pid_ = 0;
    int in_ = -1, out_ = -1, err_ = -1;
    std::vector<int> ended_;
    std::set<size_t> seen_;
};

struct Outcome {
    int status;
    std::string out, err;
};

Outcome runSimulator(std::vector<std::string> args, const std::string &input = "", const char *directory = nullptr)
{
    Simulator simulator(std::move(args), directory);
    simulator.write(input);
    int status = simulator.finish();
    return {status, simulator.out, simulator.err};
}

// Named for this process: the suite may run in several builds at once.
std::string writeFile(const std::string &name, const std::string &text)
{
    std::string path = testing::TempDir() + "marvane-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path) << text;
    return path;
}

// marvane-sim with its standard input and output on the named files (a folder, /dev/full), its
// standard error read back.
Outcome runOnFiles(std::vector<std::string> args, const char *input, const char *output)
{
    std::string errPath = testing::TempDir() + "marvane-sim-stderr-" + std::to_string(getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), MARVANE_SIM_PATH);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, MARVANE_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream err(errPath);
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    std::remove(errPath.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text};
}

const char *const kUsageLine = "usage: marvane-sim [run] [SCRIPT ...] [OPTIONS]";

TEST(SimulatorCommand, ProfilesListsTheBuiltinsFromAnyDirectory)
{
    Outcome run = runSimulator({"profiles"}, "", "/");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (size_t from = 0, end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1)
        names.push_back(run.out.substr(from, run.out.find(' ', from) - from));
    EXPECT_EQ(names, (std::vector<std::string>{"bare", "series0", "series1", "series2"}));
    EXPECT_NE(run.out.find("panel 512 (default)\n"), std::string::npos) << run.out;
}

TEST(SimulatorCommand, UsageMistakesExitWith2)
{
    struct Row {
        std::vector<std::string> args;
        const char *message;
    };
    const Row rows[] = {
        {{"--colour"}, "marvane-sim: unknown option --colour\n"},
        {{"--trace", "acpi,kernel"}, "marvane-sim: --trace takes acpi, ec or both (acpi,ec), not \"kernel\"\n"},
        {{"--format=xml"}, "marvane-sim: --format takes text, jsonl or svg, not \"xml\"\n"},
        {{"--pref", "FinerBrightnessControl"}, "marvane-sim: --pref takes KEY=VALUE, not \"FinerBrightnessControl\"\n"},
        {{"--profile"}, "marvane-sim: --profile needs a value\n"},
        {{"shell", "script.txt"}, "marvane-sim: shell takes no script (\"script.txt\")\n"},
        {{"profiles", "--trace", "ec"}, "marvane-sim: profiles takes no options (\"--trace\")\n"},
        {{""}, "marvane-sim: a SCRIPT needs a name, not an empty one\n"},
        {{"inspect", ""}, "marvane-sim: a DUMP needs a name, not an empty one\n"},
        {{"--firmware", ""}, "marvane-sim: --firmware needs a DUMP, not an empty name\n"},
        {{"--firmware", "a", "--firmware=b"}, "marvane-sim: --firmware is given twice; it takes one value\n"},
        {{"--profile", "bare", "--profile", "bare"}, "marvane-sim: --profile is given twice; it takes one value\n"},
        {{"--format", "svg", "--format=text"}, "marvane-sim: --format is given twice; it takes one value\n"},
        {{"--pref", "DimBrightnessByLevels=2", "--pref=DimBrightnessByLevels=3"},
         "marvane-sim: --pref DimBrightnessByLevels is given twice; each key takes one value\n"},
        {{"help", "pres"}, "marvane-sim: no scenario command \"pres\""},
    };
    for (const Row &row : rows) {
        Outcome run = runSimulator(row.args);
        EXPECT_EQ(run.status, 2) << row.message;
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(kUsageLine), std::string::npos) << row.message;
        EXPECT_EQ(run.out, "") << row.message;
    }
}

TEST(SimulatorCommand, HelpAndVersionPrintAndExit0)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"run", "x", "-h"}}) {
        Outcome run = runSimulator(args);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.out.rfind(kUsageLine, 0), 0u) << run.out;
    }
    Outcome version = runSimulator({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "marvane-sim, with the driver org.marvane.driver.hotkeys 0.5\n");
    // What a user meets when a key posts nothing.
    Outcome press = runSimulator({"help", "press"});
    EXPECT_EQ(press.status, 0);
    EXPECT_EQ(press.out.rfind("press NAME ...\n", 0), 0u) << press.out;
    EXPECT_NE(press.out.find("within 100 ms"), std::string::npos) << press.out;
    EXPECT_NE(press.out.find("the driver's start counts as one"), std::string::npos) << press.out;
}

TEST(SimulatorCommand, RepeatedTracesAddUp)
{
    Outcome run = runSimulator({"dump", "--trace", "acpi", "--trace=ec"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" ec read 22 0x1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" acpi eval "), std::string::npos) << run.out;
}

TEST(SimulatorCommand, InputMistakesNameFileAndLineAndRunNothing)
{
    std::string script = writeFile("bad.scenario", "# a typo on the third line\npress radio\npres touchpad\n");
    std::string profile = writeFile("bad.toml", "base = \"series0\"\n\n[ec]\nbusy = 2\n");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{script}, script + ":3: unknown command \"pres\"\n"},
        {{"run", script}, script + ":3: unknown command \"pres\"\n"},
        {{"--profile", profile}, profile + ":4: unknown key \"busy\" in [ec]\n"},
        {{"--profile", "series5"}, "marvane-sim: no built-in profile \"series5\" (marvane-sim profiles lists them)\n"},
        {{"--pref", "FinerBrightness=true"},
         "--pref: the driver's Preferences have no key \"FinerBrightness\" (the keys are DisableBluetoothAtBoot, "
         "DisableWiFiAtBoot, BatteryCModeAtBoot, DimBacklightOnAC/DC, FinerBrightnessControl, MakeFnKeysAsFunction, "
         "ListenToPanelAndACAdapter, DimBrightnessByLevels, DimBrightnessThreshold, DualFunctionKeysConfig)\n"},
        {{testing::TempDir() + "missing.scenario"},
         testing::TempDir() + "missing.scenario: cannot read this script: no such file\n"},
        {{"--profile", "missing.toml"}, "missing.toml: cannot read this profile: no such file\n"},
        {{"/"}, "/: cannot read this script\n"},
        {{"--profile", "/"}, "/: cannot read this profile\n"},
        {{"-"}, "<stdin>:2: usage: ec REG VALUE\n"},
    };
    for (const Row &row : rows) {
        Outcome run = runSimulator(row.args, "ec 20 0\nec 21\n");
        EXPECT_EQ(run.status, 2) << row.message;
        EXPECT_EQ(run.err, row.message);
        EXPECT_EQ(run.out, "") << row.message;
    }
}

// Whatever the command line, the files or the environment do, the simulator ends with status 2
// and says why: no abort, and no success on a lost transcript or a script cut short.
TEST(SimulatorCommand, HostileInputsAndEnvironmentsExit2WithAMessage)
{
    std::string loop = testing::TempDir() + "link-loop-" + std::to_string(getpid());
    std::filesystem::create_directories(loop);
    std::filesystem::create_symlink("b", loop + "/a");
    std::filesystem::create_symlink("a", loop + "/b");
    std::string hugeProfile = writeFile("huge.toml", "description = \"" + std::string(4 << 20, 'x') + "\"\n");
    struct Row {
        std::vector<std::string> args;
        const char *input;
        const char *output;
        std::string message;  // how standard error begins
    };
    const Row rows[] = {
        {{"--pref", "DisableWiFiAtBoot=99999999999999999999999"}, "/dev/null", "/dev/null",
         "--pref: DisableWiFiAtBoot: \"99999999999999999999999\" does not fit in 64 bits\n"},
        {{"-"}, "/", "/dev/null", "<stdin>:1: cannot be read: Is a directory\n"},
        {{"shell"}, "/", "/dev/null", "<stdin>:1: cannot be read: Is a directory\n"},
        {{}, "/dev/null", "/dev/full", "marvane-sim: the standard output could not be written: the transcript is incomplete\n"},
        {{"profiles"}, "/dev/null", "/dev/full", "marvane-sim: the standard output could not be written"},
        {{"/dev/zero"}, "/dev/null", "/dev/null",
         "/dev/zero: cannot read this script: it is no regular file (a device or a pipe may never end)\n"},
        {{"--profile", "/dev/zero"}, "/dev/null", "/dev/null",
         "/dev/zero: cannot read this profile: it is no regular file (a device or a pipe may never end)\n"},
        {{"--profile", hugeProfile}, "/dev/null", "/dev/null", hugeProfile + ": this profile is longer than 4194304 bytes\n"},
        {{"-"}, "/dev/zero", "/dev/null", "<stdin>:1: the line is longer than 4096 bytes\n"},
        {{"inspect", loop}, "/dev/null", "/dev/null", "marvane-sim: "},
    };
    for (const Row &row : rows) {
        Outcome run = runOnFiles(row.args, row.input, row.output);
        EXPECT_EQ(run.status, 2) << row.message << run.err;
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    }
    std::filesystem::remove_all(loop);
    std::filesystem::remove(hugeProfile);
}

TEST(SimulatorCommand, ACommandThatCannotRunStopsTheScriptWith2)
{
    Outcome run = runSimulator({"-"}, "load\npref DisableWiFiAtBoot true\npress radio\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "<stdin>:2: pref must come before load: the driver reads its Preferences once, when it starts\n");
    EXPECT_EQ(run.out.find("press radio"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" sim unloaded, 0 objects alive\n"), std::string::npos) << run.out;
}

TEST(SimulatorCommand, AFailedExpectExitsWith1AndTheScriptGoesOn)
{
    Outcome run = runSimulator({"-"}, "load\nexpect log Marvane: no such line\nexpect sim load\nwait 1s\nunload\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "<stdin>:2: expect failed: no log line \"Marvane: no such line\" since the command before it\n");
    EXPECT_NE(run.out.find(" sim unload\n"), std::string::npos) << run.out;
}

TEST(SimulatorCommand, ScriptsRunInOrderInOneBoot)
{
    std::string first = writeFile("first.scenario", "wait 10ms\n");
    std::string second = writeFile("second.scenario", "load\nexpect sim wait 10ms\n");
    Outcome run = runSimulator({first, "-", second}, "expect sim wait 10ms\nwait 5ms\n");
    EXPECT_EQ(run.status, 1) << "the second script's expect comes after the one on standard input";
    EXPECT_EQ(run.err, second + ":2: expect failed: no sim line \"wait 10ms\" since the command before it; the closest printed: sim wait 5ms\n");
    EXPECT_NE(run.out.find("0.015000 sim load\n"), std::string::npos) << run.out;
}

TEST(SimulatorCommand, JsonLinesCarryTheSameEvents)
{
    Outcome text = runSimulator({"dump", "--trace", "ec"});
    Outcome json = runSimulator({"dump", "--trace=ec", "--format", "jsonl"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(text.out.find(" ec read 22 0x1\n"), std::string::npos) << text.out;
    EXPECT_NE(json.out.find("{\"time\":0.000000,\"channel\":\"sim\",\"text\":\"load\"}\n"), std::string::npos) << json.out;
    // Line for line, the same time, channel and text.
    std::vector<std::string> fromText, fromJson;
    for (size_t from = 0, end; (end = text.out.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = text.out.substr(from, end - from);
        size_t a = line.find(' '), b = line.find(' ', a + 1);
        fromText.push_back("{\"time\":" + line.substr(0, a) + ",\"channel\":\"" + line.substr(a + 1, b - a - 1) +
                           "\",\"text\":\"" + line.substr(b + 1) + "\"");
    }
    // Each line begins with them; what follows is the event's own fields.
    for (size_t from = 0, end; (end = json.out.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = json.out.substr(from, end - from);
        size_t fields = line.find("\"", line.find("\"text\":\"") + 8);
        fromJson.push_back(line.substr(0, fields + 1));
    }
    EXPECT_EQ(fromText, fromJson);
}

TEST(SimulatorCommand, JsonLinesGiveEachEventsFieldsBesideItsText)
{
    Outcome json = runSimulator({"--trace", "acpi,ec", "--format", "jsonl"});
    ASSERT_EQ(json.status, 0) << json.err;
    const char *const wanted[] = {
        "\"channel\":\"key\",\"text\":\"77 down\",\"code\":77,\"direction\":\"down\"}\n",
        "\"channel\":\"os\",\"text\":\"special BRIGHTNESS_UP up\",\"event\":\"special\",\"value\":\"BRIGHTNESS_UP\","
        "\"direction\":\"up\"}\n",
        "\"channel\":\"os\",\"text\":\"brightness 576\",\"event\":\"brightness\",\"value\":576}\n",
        "\"channel\":\"acpi\",\"text\":\"eval VPCW(0x1, 0x16) status 0x0 result 0x0\",\"event\":\"eval\",\"method\":\"VPCW\","
        "\"arguments\":[1,22],\"status\":0,\"result\":0}\n",
        "\"channel\":\"acpi\",\"text\":\"validate _CFG present\",\"event\":\"validate\",\"method\":\"_CFG\",\"present\":true}\n",
        "\"channel\":\"ec\",\"text\":\"read 26 0x20\",\"operation\":\"read\",\"register\":26,\"value\":32}\n",
        "\"channel\":\"log\",\"text\":\"Marvane: WiFi device Off (0x0)\"}\n",
    };
    for (const char *line : wanted)
        EXPECT_NE(json.out.find(line), std::string::npos) << line;
}

TEST(SimulatorCommand, DumpLoadsPrintsTheDumpAndUnloads)
{
    Outcome run = runSimulator({"dump"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" log Marvane: Bluetooth status On (0x1)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" log Marvane: Brightness max 0xf\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" sim unloaded, 0 objects alive\n"), std::string::npos) << run.out;
}

TEST(SimulatorShell, PrintsEachCommandsTranscriptBeforeTheNextLineIsRead)
{
    Simulator shell({"shell", "--trace", "ec"});
    shell.write("load\n");
    ASSERT_TRUE(shell.readUntilLineEndsWith(" sim load")) << shell.out;
    shell.write("dump\n");
    ASSERT_TRUE(shell.readUntilLineEndsWith(" log Marvane: Bluetooth status On (0x1)")) << shell.out;
    shell.write("wait 1s\n");
    ASSERT_TRUE(shell.readUntilLineEndsWith(" sim wait 1s")) << shell.out;
    EXPECT_EQ(shell.out.find("unloaded"), std::string::npos) << "nothing is unloaded before the input ends";
    EXPECT_EQ(shell.finish(), 0) << shell.err;
    EXPECT_NE(shell.out.find(" sim unloaded, 0 objects alive\n"), std::string::npos) << shell.out;
    EXPECT_EQ(shell.out.find("marvane>"), std::string::npos) << "no prompt on a pipe";
}

TEST(SimulatorShell, ABadLineIsReportedAndTheShellGoesOn)
{
    Outcome run = runSimulator({"shell"}, "bogus\nexpect sim profile series0\nwait 2s\nload\nexpect log absent\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "<stdin>:1: unknown command \"bogus\"\n"
                       "<stdin>:5: expect failed: no log line \"absent\" since the command before it\n");
    EXPECT_NE(run.out.find("2.000000 sim load\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" sim unloaded, 0 objects alive\n"), std::string::npos) << run.out;
}

TEST(SimulatorShell, AFailedExpectExitsWith1)
{
    Outcome run = runSimulator({"shell"}, "expect log absent\n");
    EXPECT_EQ(run.status, 1);
}

} // namespace
