// What a Mac's loader asks of the kext: the bundle keys of its Info.plist, and objects that
// import nothing but what the libraries named in OSBundleLibraries export.

#include "sim/text/Pattern.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

Plist readInfoPlist(const fs::path &path = MARVANE_INFO_PLIST)
{
    std::ifstream file(path);
    std::stringstream xml;
    xml << file.rdbuf();
    plist_t root = nullptr;
    plist_from_xml(xml.str().data(), static_cast<uint32_t>(xml.str().size()), &root);
    return Plist(root, plist_free);
}

std::string stringValue(plist_t node)
{
    char *text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

// A dictionary's entries by key; the nodes stay the dictionary's.
std::map<std::string, plist_t> entriesOf(plist_t dictionary)
{
    std::map<std::string, plist_t> entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dictionary, &iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iter, &key, &value);
        if (!key)
            break;
        entries[key] = value;
        std::free(key);
    }
    std::free(iter);
    return entries;
}

// A version the kernel can parse: 1 to 4 digits, up to two components of 1 or 2 digits, and
// optionally a stage (d, a, b or fc) with its number.
bool isKernelVersion(const std::string &text)
{
    static const sim::Pattern format(R"([0-9]{1,4}(\.[0-9]{1,2}){0,2}((d|a|b|fc)[0-9]{1,3})?)");
    return bool(format.match(text));
}

TEST(KextBundle, InfoPlistHasTheLoadersKeys)
{
    Plist info = readInfoPlist();
    ASSERT_TRUE(info && plist_get_node_type(info.get()) == PLIST_DICT) << MARVANE_INFO_PLIST;
    struct Key {
        const char *name;
        plist_type type;
        const char *value;  // null: any value of that type
    };
    const Key keys[] = {
        {"CFBundleDevelopmentRegion", PLIST_STRING, nullptr},
        {"CFBundleExecutable", PLIST_STRING, "Marvane"},
        {"CFBundleIdentifier", PLIST_STRING, "org.marvane.driver.hotkeys"},
        {"CFBundleInfoDictionaryVersion", PLIST_STRING, "6.0"},
        {"CFBundleName", PLIST_STRING, nullptr},
        {"CFBundlePackageType", PLIST_STRING, "KEXT"},
        {"CFBundleSignature", PLIST_STRING, "????"},
        {"CFBundleVersion", PLIST_STRING, nullptr},
        {"IOKitPersonalities", PLIST_DICT, nullptr},
        {"OSBundleLibraries", PLIST_DICT, nullptr},
    };
    for (const Key &key : keys) {
        plist_t node = plist_dict_get_item(info.get(), key.name);
        ASSERT_NE(node, nullptr) << key.name << " is missing";
        ASSERT_EQ(plist_get_node_type(node), key.type) << key.name;
        if (key.value) {
            EXPECT_EQ(stringValue(node), key.value) << key.name;
        }
    }
    EXPECT_TRUE(isKernelVersion(stringValue(plist_dict_get_item(info.get(), "CFBundleVersion"))));

    plist_t libraries = plist_dict_get_item(info.get(), "OSBundleLibraries");
    const std::set<std::string> needed = {"com.apple.iokit.IOACPIFamily", "com.apple.iokit.IOHIDFamily",
                                          "com.apple.kpi.iokit", "com.apple.kpi.libkern", "com.apple.kpi.mach"};
    std::set<std::string> listed;
    for (const auto &[id, version] : entriesOf(libraries)) {
        listed.insert(id);
        EXPECT_EQ(plist_get_node_type(version), PLIST_STRING) << id;
        EXPECT_TRUE(isKernelVersion(stringValue(version))) << id << " " << stringValue(version);
    }
    EXPECT_EQ(listed, needed);
}

std::vector<std::string> lines(const std::string &command)
{
    std::vector<std::string> result;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            result.push_back(line);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return result;
}

// The class a C++ symbol belongs to ("IOHIKeyboard" for its methods, members and vtable), or "".
std::string classOf(const std::string &symbol)
{
    int status = 0;
    // Mach-O puts an underscore before every C name.
    char *demangled = abi::__cxa_demangle(symbol.c_str() + 1, nullptr, nullptr, &status);
    if (status != 0)
        return "";
    std::string name = demangled;
    std::free(demangled);
    static const sim::Pattern member(R"((?:vtable for )?(\w+)(?:::.*)?)");
    sim::Match owner = member.match(name);
    return owner && name != owner[1] ? owner[1] : "";
}

// The names a family's headers declare by a pattern (its first group); the family's kext
// exports what its headers declare.
std::set<std::string> namesDeclaredIn(const fs::path &headers, const std::vector<fs::path> &directories,
                                      const sim::Pattern &declaration)
{
    std::set<std::string> names;
    for (const fs::path &directory : directories)
        for (const auto &entry : fs::directory_iterator(headers / directory)) {
            if (entry.path().extension() != ".h")
                continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            for (const sim::Match &found : declaration.searchAll(text.str()))
                names.insert(found[1]);
        }
    return names;
}

// Classes declared with a base class, whose members and vtables the family exports.
const sim::Pattern classDeclaration(R"(\bclass\b[^;{:\n]*?(\w+)\s*:\s*public\b)");
// Variables declared extern (gIOACPIPlane), which Mach-O names with an underscore before.
const sim::Pattern globalDeclaration(R"(\bextern\s+[^;(){}\n]*?\b(\w+)\s*;)");

// The kernel version that a set of headers is for, from its libkern/version.h: {major, minor}.
std::pair<int, int> kernelVersionOf(const fs::path &sdk)
{
    std::ifstream file(sdk / "Generated" / "libkern" / "version.h");
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    static const sim::Pattern majorLine(R"(#define\s+VERSION_MAJOR\s+(\d+))"),
        minorLine(R"(#define\s+VERSION_MINOR\s+(\d+))");
    sim::Match major = majorLine.search(source), minor = minorLine.search(source);
    if (!major || !minor)
        return {0, 0};
    return {std::stoi(major[1]), std::stoi(minor[1])};
}

std::pair<int, int> majorAndMinor(const std::string &version)
{
    int major = 0, minor = 0;
    std::sscanf(version.c_str(), "%d.%d", &major, &minor);
    return {major, minor};
}

// One Mac build of the driver: the kernel headers it was compiled against and the version of
// the kernel programming interfaces its Info.plist must ask for.
struct HeaderSet {
    const char *name;
    const char *directory;  // beside the project, in the shared folder
    const char *kpiVersion;
};

void PrintTo(const HeaderSet &row, std::ostream *out)
{
    *out << row.name;
}

class KextImports : public ::testing::TestWithParam<HeaderSet> {};

// Every symbol the objects import is exported by a library that the build's Info.plist lists,
// and it asks for the kernel programming interfaces at the headers' kernel version: a kernel
// at least that new has them, and an older one refuses the kext by its versions.
TEST_P(KextImports, EveryImportIsExportedByAListedLibraryAtTheHeadersVersion)
{
    const HeaderSet &row = GetParam();
    if (!MARVANE_KEXT_MACHO_BUILT)
        GTEST_SKIP() << "MARVANE_KEXT_MACHO is OFF or clang++-19 is missing: no Mach-O objects to check";
    const fs::path sdk = fs::path(MARVANE_SHARED_DIR) / row.directory;
    if (!fs::exists(sdk))
        GTEST_SKIP() << "no kernel headers at " << sdk.string() << "; skipping";
    const fs::path build = fs::path(MARVANE_KEXT_MACHO_DIR) / row.directory;
    std::ifstream list(build / "objects.txt");
    ASSERT_TRUE(list) << (build / "objects.txt").string() << " is missing: configure the build again now that the headers are there";
    std::vector<std::string> objects;
    for (std::string object; std::getline(list, object);)
        if (!object.empty())
            objects.push_back(object);

    std::set<std::string> defined, undefined;
    for (const std::string &object : objects) {
        for (const std::string &symbol : lines(MARVANE_LLVM_NM " -j --defined-only '" + object + "'"))
            defined.insert(symbol);
        for (const std::string &symbol : lines(MARVANE_LLVM_NM " -j -u '" + object + "'"))
            undefined.insert(symbol);
    }
    // The kernel's loader finds the module by its record; libkmod supplies its start and stop.
    EXPECT_TRUE(defined.count("_kmod_info"));
    const std::set<std::string> libkmod = {"__start", "__stop"};

    const std::map<std::string, std::vector<fs::path>> familyHeaders = {
        {"com.apple.iokit.IOACPIFamily", {"IOKit/acpi"}},
        {"com.apple.iokit.IOHIDFamily", {"IOKit/hidsystem", "IOKit/hid"}},
    };
    const std::pair<int, int> kernel = kernelVersionOf(sdk);
    ASSERT_GT(kernel.first, 0) << "no VERSION_MAJOR in the headers' libkern/version.h";
    Plist info = readInfoPlist(build / "Info.plist");
    ASSERT_TRUE(info) << (build / "Info.plist").string();
    plist_t libraries = plist_dict_get_item(info.get(), "OSBundleLibraries");
    ASSERT_NE(libraries, nullptr);
    std::set<std::string> exported, familyClasses;
    for (const auto &[library, node] : entriesOf(libraries)) {
        if (auto family = familyHeaders.find(library); family != familyHeaders.end()) {
            familyClasses.merge(namesDeclaredIn(sdk / "Headers", family->second, classDeclaration));
            for (const std::string &global : namesDeclaredIn(sdk / "Headers", family->second, globalDeclaration))
                exported.insert("_" + global);
            continue;
        }
        const std::string version = stringValue(node);
        EXPECT_EQ(version, row.kpiVersion) << library;
        EXPECT_LE(majorAndMinor(version), kernel) << library << " " << version << " is newer than the headers' kernel";
        std::ifstream exports(sdk / "exports" / (library + ".txt"));
        EXPECT_TRUE(exports) << library << ": no export list for these headers";
        for (std::string symbol; std::getline(exports, symbol);)
            exported.insert(symbol);
    }

    std::vector<std::string> unresolved;
    for (const std::string &symbol : undefined)
        if (!defined.count(symbol) && !libkmod.count(symbol) && !exported.count(symbol) &&
            !familyClasses.count(classOf(symbol)))
            unresolved.push_back(symbol);
    EXPECT_TRUE(unresolved.empty()) << ::testing::PrintToString(unresolved);
}

INSTANTIATE_TEST_SUITE_P(HeaderSets, KextImports,
                         ::testing::Values(HeaderSet{"Newest", "macos-kernel-sdk", "24.0"},
                                           HeaderSet{"OSX10_8", "macos-kernel-sdk-10.8", "12.0"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
