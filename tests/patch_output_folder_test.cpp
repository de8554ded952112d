// The folder that `patch -o DIR` writes is its owner's: nothing in it is overwritten but an
// earlier run's set, unchanged; no link is followed; and the set appears whole or not at all,
// with the system's reason for a failure.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/process/AslCompiler.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::set<std::string> kPatchFiles{".marvane-patch", "README.md", "SSDT-MARVANE.aml", "SSDT-MARVANE.dsl",
                                        "config-fragment.plist"};

std::string readText(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> entries(const fs::path &folder) {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A notebook that gets a patch: its adapter's queries notify a code the driver does not hear.
// `oemTableId` in place of its own makes another patch.
class Notebook {
public:
    explicit Notebook(const std::string &oemTableId = "ACNOTIFY") {
        fs::create_directory(dump_);
        std::ifstream source(realfw::kFirmwareDir / "classes" / "patch-adapter-unheard.asl");
        std::string asl(std::istreambuf_iterator<char>(source), {});
        asl.replace(asl.find("\"ACNOTIFY\""), 10, "\"" + oemTableId + "\"");
        sim::compileAsl(asl, dump_, "dsdt");
    }
    const fs::path &folder() const { return folder_.path(); }
    std::string dump() const { return dump_.string(); }

private:
    sim::TempFolder folder_;
    fs::path dump_ = folder_.path() / "notebook";
};

TEST(PatchOutputFolder, RefusesAFolderItWouldOverwriteOrLeave) {
    Notebook notebook;
    const fs::path dir = notebook.folder() / "kit", outside = notebook.folder() / "outside.txt";
    const fs::path empty = notebook.folder() / "empty";
    fs::create_directory(empty);
    struct Row {
        const char *name;
        std::function<void()> make;  // DIR as the owner left it
        std::string dir, message;
    };
    const std::string nothingOverwritten = " is already there: patch writes into a new or empty folder, or over a set "
                                           "it wrote that is unchanged, and overwrites nothing else\n";
    const Row rows[] = {
        {"a README.md already in DIR",
         [&] {
             fs::create_directory(dir);
             std::ofstream(dir / "README.md") << "mine";
         },
         dir.string(), (dir / "README.md").string() + nothingOverwritten},
        {"a link at an output name, leading out of DIR",
         [&] {
             fs::create_directory(dir);
             fs::create_symlink(outside, dir / "SSDT-MARVANE.dsl");
         },
         dir.string(), (dir / "SSDT-MARVANE.dsl").string() + nothingOverwritten},
        {"an earlier set that the owner changed",
         [&] {
             ASSERT_EQ(simulate({"patch", notebook.dump(), "-o", dir.string()}).status, 0);
             std::ofstream(dir / "README.md", std::ios::app) << "my notes";
         },
         dir.string(),
         (dir / "README.md").string() + " has been changed since patch wrote it, and patch overwrites nothing it did "
                                        "not write\n"},
        {"an earlier set with a file of the owner's",
         [&] {
             ASSERT_EQ(simulate({"patch", notebook.dump(), "-o", dir.string()}).status, 0);
             std::ofstream(dir / "notes.txt") << "mine";
         },
         dir.string(), (dir / "notes.txt").string() + nothingOverwritten},
        {"an earlier set whose file is now a link",
         [&] {
             ASSERT_EQ(simulate({"patch", notebook.dump(), "-o", dir.string()}).status, 0);
             fs::remove(dir / "README.md");
             fs::create_symlink(outside, dir / "README.md");
         },
         dir.string(), (dir / "README.md").string() + nothingOverwritten},
        {"DIR a link", [&] { fs::create_directory_symlink(empty, dir); }, dir.string(),
         dir.string() + " is a symbolic link: name the folder it leads to\n"},
        {"DIR a file", [&] { std::ofstream(dir) << "mine"; }, dir.string(), dir.string() + " is no folder\n"},
        {"the dump's own folder", [] {}, notebook.dump(),
         notebook.dump() + " is the dump's own folder: the patch goes into a folder of its own\n"},
        {"the dump's own folder, spelt otherwise", [] {}, notebook.dump() + "/./",
         notebook.dump() + "/./ is the dump's own folder: the patch goes into a folder of its own\n"},
        {"inside the dump's folder", [] {}, notebook.dump() + "/kit",
         notebook.dump() + "/kit is inside the dump's folder " + notebook.dump() +
             ": the patch goes into a folder of its own\n"},
    };
    for (const Row &row : rows) {
        std::ofstream(outside) << "outside";
        row.make();
        const std::set<std::string> before = entries(notebook.folder()), tables = entries(notebook.dump());
        const std::set<std::string> inDir = fs::is_directory(dir) ? entries(dir) : std::set<std::string>();
        SimulatorRun run = simulate({"patch", notebook.dump(), "-o", row.dir});
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.err, "marvane-sim: " + row.message) << row.name;
        EXPECT_EQ(run.out, "") << row.name << ": refused before the tables are run";
        EXPECT_EQ(readText(outside), "outside") << row.name;
        EXPECT_EQ(entries(notebook.folder()), before) << row.name << ": nothing left beside DIR";
        EXPECT_EQ(entries(notebook.dump()), tables) << row.name;
        if (fs::is_directory(dir)) {
            EXPECT_EQ(entries(dir), inDir) << row.name;
        }
        fs::remove_all(dir);
    }
}

TEST(PatchOutputFolder, WritesANewOrEmptyFolderOrOverItsOwnSetWhole) {
    Notebook notebook, other("ACOTHER");
    const fs::path reference = notebook.folder() / "reference";
    ASSERT_EQ(simulate({"patch", notebook.dump(), "-o", reference.string()}).status, 0);
    const fs::path fresh = notebook.folder() / "kits" / "new", empty = notebook.folder() / "empty";
    const fs::path earlier = notebook.folder() / "earlier";
    fs::create_directory(empty);
    ASSERT_EQ(simulate({"patch", other.dump(), "-o", earlier.string()}).status, 0);
    fs::remove(earlier / "SSDT-MARVANE.dsl");  // an owner may take a file away
    for (const fs::path &dir : {fresh, empty, earlier}) {
        SimulatorRun run = simulate({"patch", notebook.dump(), "-o", dir.string()});
        EXPECT_EQ(run.status, 0) << dir << ": " << run.err;
        ASSERT_EQ(entries(dir), kPatchFiles) << dir;
        for (const std::string &file : kPatchFiles)
            EXPECT_EQ(readText(dir / file), readText(reference / file)) << dir << ": " << file;
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::owner_all, fs::perms::owner_all) << dir;
    }
    EXPECT_EQ(entries(notebook.folder() / "kits"), std::set<std::string>{"new"}) << "no folder left beside it";
    EXPECT_EQ(entries(notebook.folder()), (std::set<std::string>{"earlier", "empty", "kits", "notebook", "reference"}));
}

// A disk that is full, in a mount namespace of the test's own: whichever file finds it full,
// the run says so with the system's reason, and neither DIR nor a half of it is left there.
TEST(PatchOutputFolder, AFullDiskLeavesNothingAndSaysWhy) {
    Notebook notebook;
    const fs::path disk = notebook.folder() / "disk";
    fs::create_directory(disk);
    struct Row {
        const char *filled;  // of 24k, by another file beforehand: each of the set's five files takes a 4k page, the README two
        int status;
    };
    for (const Row &row : {Row{"24576", 2}, Row{"12288", 2}, Row{"4096", 2}, Row{"0", 0}}) {
        sim::ToolRun run = sim::runTool(
            {sim::findTool("unshare", "util-linux").string(), "--user", "--map-root-user", "--mount", "sh", "-c",
             "mount -t tmpfs -o size=24k tmpfs \"$2\" || exit 99; head -c $1 /dev/zero > \"$2/filled\"; "
             "\"$3\" patch \"$4\" -o \"$2/kit\"; status=$?; ls -A \"$2\"; ls -A \"$2/kit\" 2>/dev/null; exit $status",
             "sh", row.filled, disk.string(), MARVANE_SIM_PATH, notebook.dump()},
            {}, std::chrono::seconds(60));
        if (run.exitCode == 99 || run.output.find("unshare: ") == 0)
            GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << run.output;
        std::string name = std::string(row.filled) + " bytes taken";
        EXPECT_EQ(run.exitCode, row.status) << name << ": " << run.output;
        if (row.status == 0) {
            EXPECT_NE(run.output.find("\nfilled\nkit\n.marvane-patch\nREADME.md\nSSDT-MARVANE.aml\nSSDT-MARVANE.dsl\n"
                                      "config-fragment.plist\n"),
                      std::string::npos)
                << name << ": " << run.output;
            continue;
        }
        const std::string said = "marvane-sim: cannot write the patch to " + (disk / "kit").string() + ": ";
        size_t at = run.output.find(said);
        ASSERT_NE(at, std::string::npos) << name << ": " << run.output;
        std::string rest = run.output.substr(at + said.size());
        EXPECT_NE(rest.find(": No space left on device; nothing was written there\nfilled\n"), std::string::npos)
            << name << ": " << run.output;
        EXPECT_TRUE(kPatchFiles.count(rest.substr(0, rest.find(':')))) << name << ": names the file: " << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - 7), "filled\n") << name << ": only the other file is there";
    }
}

// Runs at once into the same DIR, of two notebooks whose patches differ: each writes its whole
// set or refuses, and the folder ends with one whole set, never a mix, whatever order they
// reach it in.
TEST(PatchOutputFolder, RunsAtOnceNeverMix) {
    Notebook one, two("ACOTHER");
    const fs::path dir = one.folder() / "kit";
    std::vector<fs::path> references{one.folder() / "one", one.folder() / "two"};
    ASSERT_EQ(simulate({"patch", one.dump(), "-o", references[0].string()}).status, 0);
    ASSERT_EQ(simulate({"patch", two.dump(), "-o", references[1].string()}).status, 0);
    std::vector<std::unique_ptr<sim::ChildProcess>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::make_unique<sim::ChildProcess>(
            std::vector<std::string>{MARVANE_SIM_PATH, "patch", (i % 2 ? two : one).dump(), "-o", dir.string()}));
    int written = 0;
    for (const std::unique_ptr<sim::ChildProcess> &run : runs) {
        std::string output;
        int status = run->finish(output, std::chrono::seconds(60));
        if (status == 0) {
            ++written;
            EXPECT_NE(output.find("\nwrote " + dir.string() + ": "), std::string::npos) << output;
            continue;
        }
        // One that finds another's set half-way through its check: nothing was written.
        EXPECT_EQ(status, 2) << output;
        EXPECT_NE(output.find("marvane-sim: " + dir.string() + "/"), std::string::npos) << output;
    }
    EXPECT_GE(written, 1);
    ASSERT_EQ(entries(dir), kPatchFiles);
    const fs::path &whole = readText(dir / "README.md") == readText(references[0] / "README.md") ? references[0]
                                                                                                 : references[1];
    for (const std::string &file : kPatchFiles)
        EXPECT_EQ(readText(dir / file), readText(whole / file)) << file;
    EXPECT_EQ(entries(one.folder()), (std::set<std::string>{"kit", "notebook", "one", "two"}));
}

} // namespace
