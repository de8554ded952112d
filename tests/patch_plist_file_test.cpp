// The property lists an owner hands the simulator: read only when libplist can take them, and
// refused otherwise with the file and the line.
#include "sim/patch/OwnerFile.h"
#include "sim/patch/PatchError.h"
#include "sim/patch/PlistFile.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

std::string repeat(const std::string &text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

std::string nested(size_t depth) { return repeat("<array>", depth) + repeat("</array>", depth); }

std::string plist(const std::string &value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n<key>A</key>\n" +
           value + "\n</dict>\n</plist>\n";
}

void write(const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Error's text, or "" when the file was read.
std::string readError(const std::filesystem::path &file) {
    try {
        sim::readPlistFile(file);
        return "";
    } catch (const sim::PatchError &error) {
        return error.what();
    }
}

TEST(PlistFile, ReadsWhatLibplistCanTakeAndRefusesTheRestBeforeIt) {
    sim::TempFolder folder;
    const std::filesystem::path file = folder.path() / "config.plist";
    const std::string name = file.string() + ": ";
    const std::string tooDeep = " nests elements deeper than 32 levels";
    struct Row {
        const char *name;
        std::string text;
        std::string error;
    };
    const Row rows[] = {
        {"a dictionary", plist("<array><true/><string>x</string><data>AA==</data></array>"), ""},
        // plist, dict and 30 arrays: OpenCore's own bound.
        {"32 levels", plist(nested(30)), ""},
        {"comments, character data and bare empty elements hold no depth",
         plist("<array><!-- " + repeat("<array>", 40) + " --><string><![CDATA[" + repeat("<array>", 40) +
               "]]></string>" + repeat("<array/>", 40) + "</array>"),
         ""},
        {"33 levels", plist(nested(31)), name + "line 6" + tooDeep},
        {"200,000 levels", plist(nested(200000)), name + "line 6" + tooDeep},
        {"200,000 levels never closed", plist(repeat("<array>\n", 200000)), name + "line 36" + tooDeep},
        // End tags that close nothing open, and a `/>` inside a quoted attribute, do not lower it.
        {"end tags of nothing", plist("<array>" + repeat("<string></x></x></string><array>", 40)),
         name + "line 6" + tooDeep},
        {"a quoted />", plist(repeat("<array a=\"/>\">", 40)), name + "line 6" + tooDeep},
        {"NUL in a string", plist(std::string("<string>a\0b</string>", 20)),
         name + "line 6 holds a NUL byte, which no property list may hold"},
        {"NUL in a key", std::string("<plist>\n<dict>\n<key>\0</key>", 26) + "<true/></dict></plist>",
         name + "line 3 holds a NUL byte, which no property list may hold"},
        {"no XML", "{ ACPI = {}; }", name + "not an XML property list holding a dictionary"},
        {"an array at the root", "<plist><array/></plist>", name + "not an XML property list holding a dictionary"},
        {"too large", plist(std::string(sim::kOwnerFileLimit, ' ')), name + "is larger than 4 MiB"},
    };
    for (const Row &row : rows) {
        write(file, row.text);
        EXPECT_EQ(readError(file), row.error) << row.name;
    }
}

TEST(PlistFile, TakesOnlyARegularFileAndSaysWhyNot) {
    sim::TempFolder folder;
    const std::filesystem::path real = folder.path() / "real.plist", link = folder.path() / "link.plist";
    const std::filesystem::path fifo = folder.path() / "fifo.plist", missing = folder.path() / "missing.plist";
    write(real, plist("<true/>"));
    std::filesystem::create_symlink(real, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readError(link), "") << "a link the owner names is followed";
    EXPECT_EQ(readError(folder.path()), folder.path().string() + ": is no regular file");
    EXPECT_EQ(readError(fifo), fifo.string() + ": is no regular file") << "and no wait for a writer";
    EXPECT_EQ(readError(missing), missing.string() + ": cannot be read: No such file or directory");
    try {
        sim::readOwnerFile(link, sim::OwnerLinks::Refused);
        ADD_FAILURE() << "a link inside the boot loader's folder was read";
    } catch (const sim::PatchError &error) {
        EXPECT_EQ(error.what(), link.string() + ": is a symbolic link");
    }
}

} // namespace
