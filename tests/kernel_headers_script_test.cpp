// scripts/kernel-headers-10.8, which lays out on a Mac the OS X 10.8.5 header set that the checks
// off the Mac read from the shared folder: it writes that folder's files, Apple's unchanged, and
// takes Apple's releases only at the commits it pins.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path script = fs::path(MARVANE_TESTS_DIR) / ".." / "scripts" / "kernel-headers-10.8";

// A fresh folder of this test's own, gone at the end of the test.
struct ScratchFolder {
    fs::path path;
    explicit ScratchFolder(const std::string &name)
        : path(fs::path(::testing::TempDir()) / ("kernel-headers-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

// Runs a shell command; its exit status, and what it wrote to both streams.
int run(const std::string &command, std::string &output)
{
    output.clear();
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path &path)
{
    return "'" + path.string() + "'";
}

std::set<std::string> filesUnder(const fs::path &root)
{
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

std::string contentOf(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Run on the four releases (MARVANE_APPLE_SOURCES: a folder of their git repositories, named
// xnu, IOHIDFamily, IOACPIFamily and IOGraphics, as --sources takes it), the script writes the
// shared folder's files; where that folder holds Apple's files unchanged, the same bytes.
// Only the stand-ins for generated headers and the README are the script's own text.
TEST(KernelHeadersScript, LaysOutTheSharedHeaderSetFromApplesReleases)
{
    const char *sources = std::getenv("MARVANE_APPLE_SOURCES");
    if (!sources || !*sources)
        GTEST_SKIP() << "MARVANE_APPLE_SOURCES names no folder of Apple's releases (git repositories "
                        "xnu, IOHIDFamily, IOACPIFamily, IOGraphics); nothing is downloaded in a test";
    const fs::path shared = fs::path(MARVANE_SHARED_DIR) / "macos-kernel-sdk-10.8";
    if (!fs::exists(shared))
        GTEST_SKIP() << "no header set at " << shared.string() << " to compare with";
    ScratchFolder scratch("layout");
    const fs::path out = scratch.path / "sdk";
    std::string output;
    ASSERT_EQ(run(quoted(script) + " --sources " + quoted(sources) + " " + quoted(out), output), 0) << output;

    const std::set<std::string> written = filesUnder(out), expected = filesUnder(shared);
    std::set<std::string> missing, extra;
    for (const std::string &file : expected)
        if (!written.count(file))
            missing.insert(file);
    for (const std::string &file : written)
        if (!expected.count(file))
            extra.insert(file);
    EXPECT_TRUE(missing.empty()) << "not written: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not in the shared folder: " << ::testing::PrintToString(extra);

    std::set<std::string> differing;
    for (const std::string &file : expected) {
        const bool apples = file.rfind("Headers/", 0) == 0 || file.rfind("exports/", 0) == 0 ||
                            file == "APPLE_LICENSE" || file.rfind("Generated/Availability", 0) == 0;
        if (apples && written.count(file) && contentOf(out / file) != contentOf(shared / file))
            differing.insert(file);
    }
    EXPECT_TRUE(differing.empty()) << "differ from the shared folder: " << ::testing::PrintToString(differing);
}

// A release whose tag names another commit than the one pinned is refused before anything is
// written: a moved tag or another repository of that name is not the release.
TEST(KernelHeadersScript, RefusesATagThatNamesAnotherCommit)
{
    ScratchFolder scratch("moved-tag");
    const fs::path xnu = scratch.path / "sources" / "xnu";
    std::string output;
    ASSERT_EQ(run("git init -q " + quoted(xnu) + " && git -C " + quoted(xnu) +
                      " -c user.name=test -c user.email=test@invalid -c commit.gpgsign=false commit -q --allow-empty -m other && git -C " +
                      quoted(xnu) + " tag xnu-2050.48.11",
                  output),
              0)
        << output;
    const fs::path out = scratch.path / "sdk";
    EXPECT_NE(run(quoted(script) + " --sources " + quoted(scratch.path / "sources") + " " + quoted(out), output), 0);
    EXPECT_NE(output.find("not the pinned commit 4abd0e5909cf9dd063df2323306c1f1dffb2a536"), std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(out)) << "the script wrote into " << out.string() << " before checking its sources";
}

} // namespace
