// The folder that `patch -o DIR` writes is its owner's: nothing in it is overwritten, no link is
// followed, and the set appears whole or not at all, with the system's reason for a failure.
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

const std::set<std::string> kPatchFiles{"README.md", "SSDT-MARVANE.aml", "SSDT-MARVANE.dsl", "config-fragment.plist"};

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
class Notebook {
public:
    Notebook() {
        fs::create_directory(dump_);
        std::ifstream source(realfw::kFirmwareDir / "classes" / "patch-adapter-unheard.asl");
        sim::compileAsl(std::string(std::istreambuf_iterator<char>(source), {}), dump_, "dsdt");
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
    const std::string nothingOverwritten = " is already there: patch writes only into a new or empty folder, and "
                                           "overwrites nothing it did not write\n";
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
        SimulatorRun run = simulate({"patch", notebook.dump(), "-o", row.dir});
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.err, "marvane-sim: " + row.message) << row.name;
        EXPECT_EQ(run.out, "") << row.name << ": refused before the tables are run";
        EXPECT_EQ(readText(outside), "outside") << row.name;
        EXPECT_EQ(entries(notebook.folder()), before) << row.name << ": nothing left beside DIR";
        EXPECT_EQ(entries(notebook.dump()), tables) << row.name;
        fs::remove_all(dir);
    }
}

TEST(PatchOutputFolder, WritesANewOrEmptyFolderWhole) {
    Notebook notebook;
    for (const fs::path &dir : {notebook.folder() / "kits" / "new", notebook.folder() / "empty"}) {
        fs::create_directory(notebook.folder() / "empty");
        SimulatorRun run = simulate({"patch", notebook.dump(), "-o", dir.string()});
        EXPECT_EQ(run.status, 0) << dir << ": " << run.err;
        EXPECT_EQ(entries(dir), kPatchFiles) << dir;
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::owner_all, fs::perms::owner_all) << dir;
    }
    EXPECT_EQ(entries(notebook.folder() / "kits"), std::set<std::string>{"new"}) << "no folder left beside it";
}

// A disk that is full, in a mount namespace of the test's own: whichever file finds it full,
// the run says so with the system's reason, and neither DIR nor a half of it is left there.
TEST(PatchOutputFolder, AFullDiskLeavesNothingAndSaysWhy) {
    Notebook notebook;
    const fs::path disk = notebook.folder() / "disk";
    fs::create_directory(disk);
    struct Row {
        const char *filled;  // of 20k, by another file beforehand: each file of the set takes a 4k page, the README two
        int status;
    };
    for (const Row &row : {Row{"20480", 2}, Row{"16384", 2}, Row{"4096", 2}, Row{"0", 0}}) {
        sim::ToolRun run = sim::runTool(
            {sim::findTool("unshare", "util-linux").string(), "--user", "--map-root-user", "--mount", "sh", "-c",
             "mount -t tmpfs -o size=20k tmpfs \"$2\" || exit 99; head -c $1 /dev/zero > \"$2/filled\"; "
             "\"$3\" patch \"$4\" -o \"$2/kit\"; status=$?; ls -A \"$2\"; ls -A \"$2/kit\" 2>/dev/null; exit $status",
             "sh", row.filled, disk.string(), MARVANE_SIM_PATH, notebook.dump()},
            {}, std::chrono::seconds(60));
        if (run.exitCode == 99 || run.output.find("unshare: ") == 0)
            GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << run.output;
        std::string name = std::string(row.filled) + " bytes taken";
        EXPECT_EQ(run.exitCode, row.status) << name << ": " << run.output;
        if (row.status == 0) {
            EXPECT_NE(run.output.find("\nfilled\nkit\nREADME.md\nSSDT-MARVANE.aml\nSSDT-MARVANE.dsl\n"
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

// Runs at once into the same DIR: one writes its whole set, each other one refuses, and no two
// sets mix, whatever order they reach the folder in.
TEST(PatchOutputFolder, RunsAtOnceNeverMix) {
    Notebook notebook;
    const fs::path reference = notebook.folder() / "reference", dir = notebook.folder() / "kit";
    ASSERT_EQ(simulate({"patch", notebook.dump(), "-o", reference.string()}).status, 0);
    std::vector<std::unique_ptr<sim::ChildProcess>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::make_unique<sim::ChildProcess>(
            std::vector<std::string>{MARVANE_SIM_PATH, "patch", notebook.dump(), "-o", dir.string()}));
    int written = 0;
    for (const std::unique_ptr<sim::ChildProcess> &run : runs) {
        std::string output;
        int status = run->finish(output, std::chrono::seconds(60));
        if (status == 0) {
            ++written;
            EXPECT_NE(output.find("\nwrote " + dir.string() + ": "), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(status, 2) << output;
        EXPECT_NE(output.find(" is already there: patch writes only into a new or empty folder, and overwrites "
                              "nothing it did not write\n"),
                  std::string::npos)
            << output;
    }
    EXPECT_EQ(written, 1);
    ASSERT_EQ(entries(dir), kPatchFiles);
    // The kit's README names the folder it was written for, as the owner typed it.
    for (const std::string &file : kPatchFiles) {
        std::string expected = readText(reference / file);
        for (size_t at; (at = expected.find(reference.string())) != std::string::npos;)
            expected.replace(at, reference.string().size(), dir.string());
        EXPECT_EQ(readText(dir / file), expected) << file;
    }
    EXPECT_EQ(entries(notebook.folder()), (std::set<std::string>{"kit", "notebook", "reference"}));
}

} // namespace
