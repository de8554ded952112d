// Which acpiexec the harness runs: any release that shows, on the check's small notebook, that
// it prints and does what the harness reads; told apart by behaviour, not by its number. The
// recorded transcripts (tests/acpiexec) test the reading without an interpreter; the fake
// interpreters are wrappers around the real one that change what it prints.
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/InterpreterCheck.h"
#include "sim/acpica/InterpreterExpectations.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

const std::filesystem::path kTranscripts = MARVANE_TESTS_DIR "/acpiexec";

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recorded session: what acpiexec printed at its start, and its answer to each command line
// (each shown after the prompt, "- LINE").
struct Recorded {
    std::string start;
    std::map<std::string, std::string> answers;

    explicit Recorded(const std::string &text) {
        size_t at = text.find("\n- ");
        start = text.substr(0, at + 1);
        while (at != std::string::npos) {
            size_t lineEnd = text.find('\n', at + 1), next = text.find("\n- ", at + 1);
            std::string line = text.substr(at + 3, lineEnd - at - 3);
            answers[line] = lineEnd < next ? text.substr(lineEnd + 1, next == std::string::npos ? next : next - lineEnd) : "";
            at = next;
        }
    }
    std::string difference() const {
        return sim::interpreterDifference(start, [&](const std::string &line) {
            auto found = answers.find(line);
            return found == answers.end() ? std::string() : found->second;
        });
    }
};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(InterpreterCheck, BothKnownReleasesPassOnTheirRecordedTranscripts) {
    for (const char *release : {"20200925", "20250404"}) {
        std::string text = readText(kTranscripts / (std::string("check-") + release + ".txt"));
        EXPECT_EQ(Recorded(text).difference(), "") << release;
    }
}

// What the harness reads told apart from what it does not: a release's own text (its banner,
// source lines in errors, addresses) changes nothing; a line it reads, changed, is named.
TEST(InterpreterCheck, ADifferenceInWhatTheHarnessReadsIsNamed) {
    const std::string text = readText(kTranscripts / "check-20200925.txt");
    const std::string notify = "ACPI Exec: Global:    Received a System Notify on [MVCK] ";
    const size_t notifyAt = text.find(notify);
    ASSERT_NE(notifyAt, std::string::npos);
    const std::string withoutSystemNotify = text.substr(0, notifyAt) + text.substr(text.find('\n', notifyAt) + 1);
    struct Row {
        const char *name;
        std::string text;
        std::string difference; // empty: passes
    };
    const Row rows[] = {
        {"another banner and source lines", replaced(replaced(text, "version 20200925", "version 20991231"),
                                                     "(20200925/psargs-395)", "(20991231/psargs-401)"), ""},
        {"a System Notify line dropped", withoutSystemNotify,
         "the notifications of a Device Notify (0x80) and a System Notify (0x11): expected "},
        {"the method listing printed another way",
         replaced(text, " 0  MVFL Method       ", " 0  MVFL Method:      "),
         "the objects that \"namespace\" lists of a device, after a start-up loop that times out: expected "},
        {"no load failure reported", replaced(text, "1 table load failures, 2 successful", "3 tables loaded"),
         "the start's summary of tables that load and one whose load fails: expected \"2 of 3 loaded\", got \"no summary\""},
        {"_OSI answered as ACPICA's defaults in the start-up",
         replaced(text, "  [Integer] = 0000000000000005", "  [Integer] = 0000000000000006"),
         "what _OSI answered in the start-up for \"Darwin\", \"Windows 2009\" and a feature string (1, 2, 4), as macOS "
         "answers: expected the integer 0x5, got the integer 0x6"},
        {"a loop time-out not reported", replaced(text, "ACPI Exec: Exception AE_AML_LOOP_TIMEOUT during execution\nACPI Exec: Evaluating Method or Node: [MVLP]",
                                                  "ACPI Exec: Evaluating Method or Node: [MVLP]"),
         "a loop that outlasts the loop time-out: expected a failure (AE_AML_LOOP_TIMEOUT), got the integer 0x1"},
        {"a disassembly in ASL 2.0", replaced(text, "While (LNotEqual (MVCM, Zero))", "While ((MVCM != Zero))"),
         "the disassembly of a method: expected \"ASL 1.0\", got "},
    };
    for (const Row &row : rows) {
        std::string difference = Recorded(row.text).difference();
        if (row.difference.empty())
            EXPECT_EQ(difference, "") << row.name;
        else
            EXPECT_EQ(difference.substr(0, row.difference.size()), row.difference) << row.name << "\n" << difference;
    }
}

// Sets PATH for the scope of a test and puts it back after.
class SearchPath {
public:
    explicit SearchPath(const std::string &first) : saved_(std::getenv("PATH")) {
        setenv("PATH", (first + ":" + saved_).c_str(), 1);
    }
    ~SearchPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// An acpiexec that is the real one with what it prints passed through a Perl substitution.
void writeFakeInterpreter(const std::filesystem::path &folder, const std::string &substitution) {
    std::filesystem::path real = sim::findTool("acpiexec", "acpica-tools");
    std::filesystem::create_directories(folder);
    std::filesystem::path script = folder / "acpiexec";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "exec perl -e 'open(my $out, \"-|\", @ARGV) or die; "
                          << "while (sysread($out, my $chunk, 65536)) { $_ = $chunk; " << substitution
                          << "; syswrite(STDOUT, $_) }' " << real.string() << " \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST(InterpreterCheck, AFakeInterpreterIsUsedOrRefusedByWhatItPrints) {
    sim::TempFolder folder;
    struct Row {
        const char *name;
        std::string substitution;
        std::string release;    // when used
        std::string difference; // when refused
    };
    const Row rows[] = {
        {"another release that behaves the same", "s/version \\d{8}/version 20991231/", "20991231", ""},
        {"one that drops the System Notify lines", "s/^.*Received a System Notify.*\\n//mg", "",
         "the notifications of a Device Notify (0x80) and a System Notify (0x11): expected "},
        {"one that prints the method listing another way", "s/^( 0  \\S{4}) Method /$1 Method:/mg", "",
         "the objects that \"namespace\" lists of a device"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        std::filesystem::path bin = folder.path() / std::to_string(i);
        writeFakeInterpreter(bin, row.substitution);
        SearchPath path(bin.string());
        if (!row.release.empty()) {
            sim::CheckedInterpreter checked = sim::checkedAcpiexec();
            EXPECT_EQ(checked.program, bin / "acpiexec") << row.name;
            EXPECT_EQ(checked.release, row.release) << row.name;
            continue;
        }
        try {
            sim::checkedAcpiexec();
            ADD_FAILURE() << row.name << ": used";
        } catch (const sim::FirmwareError &error) {
            std::string message = error.what();
            EXPECT_EQ(message.rfind((bin / "acpiexec").string() + " (ACPICA ", 0), 0u) << row.name << "\n" << message;
            EXPECT_NE(message.find(" does not behave as the harness expects, so it is not used: " + row.difference),
                      std::string::npos)
                << row.name << "\n" << message;
        }
    }
}

} // namespace
