// Loading the module as the kernel does: its identity, its personalities and matching.
#include "NotebookTest.h"

#include <host/Module.h>
#include <host/Services.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>

extern "C" {
extern kmod_info_t kmod_info;
extern kmod_start_func_t *_realmain;
extern kmod_stop_func_t *_antimain;
}

namespace {

using ModuleLoading = NotebookTest;

// Where the kernel's loader reads the record's fields on x86_64.
static_assert(offsetof(kmod_info_t, info_version) == 8);
static_assert(offsetof(kmod_info_t, id) == 12);
static_assert(offsetof(kmod_info_t, name) == 16);
static_assert(offsetof(kmod_info_t, version) == 80);
static_assert(offsetof(kmod_info_t, reference_count) == 144);
static_assert(offsetof(kmod_info_t, reference_list) == 148);
static_assert(offsetof(kmod_info_t, address) == 156);
static_assert(offsetof(kmod_info_t, hdr_size) == 172);
static_assert(offsetof(kmod_info_t, start) == 180);
static_assert(offsetof(kmod_info_t, stop) == 188);
static_assert(sizeof(kmod_info_t) == 196);

TEST_F(ModuleLoading, RecordComesFromInfoPlist)
{
    EXPECT_EQ(kmod_info.info_version, 1);
    EXPECT_STREQ(kmod_info.version, "0.5");
    EXPECT_EQ(notebook.module().bundleVersion(), "0.5");
    EXPECT_EQ(notebook.module().bundleIdentifier(), kmod_info.name);
    // Compared by value: the packing leaves the pointers unaligned for a reference.
    EXPECT_TRUE(kmod_info.next == nullptr);
    EXPECT_TRUE(kmod_info.reference_list == nullptr);
}

// The module's own start and stop hooks, which the record reaches through libkmod.
struct Hooks {
    static inline int starts = 0;
    static inline int stops = 0;
    static inline kern_return_t startResult = KERN_SUCCESS;
    static kern_return_t start(kmod_info_t *ki, void *)
    {
        EXPECT_EQ(ki, &kmod_info);
        ++starts;
        return startResult;
    }
    static kern_return_t stop(kmod_info_t *ki, void *)
    {
        EXPECT_EQ(ki, &kmod_info);
        ++stops;
        return KERN_SUCCESS;
    }
    Hooks()
    {
        starts = stops = 0;
        startResult = KERN_SUCCESS;
        _realmain = start;
        _antimain = stop;
    }
    ~Hooks() { _realmain = nullptr, _antimain = nullptr; }
};

TEST_F(ModuleLoading, LoaderRunsTheRecordsStartAndStop)
{
    EXPECT_EQ(kmod_info.start(&kmod_info, nullptr), KERN_SUCCESS);  // no hooks of its own
    EXPECT_EQ(kmod_info.stop(&kmod_info, nullptr), KERN_SUCCESS);

    Hooks hooks;
    notebook.load();
    EXPECT_EQ(Hooks::starts, 1);
    EXPECT_NE(notebook.driver(), nullptr);
    notebook.unload();
    EXPECT_EQ(Hooks::stops, 1);
}

TEST_F(ModuleLoading, FailedStartLoadsNothing)
{
    Hooks hooks;
    Hooks::startResult = KERN_FAILURE;
    try {
        notebook.load();
        ADD_FAILURE() << "loaded";
    } catch (const host::ModuleError &error) {
        EXPECT_NE(std::string(error.what()).find("start hook failed"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(notebook.module().loaded());
    EXPECT_EQ(notebook.driver(), nullptr);
    notebook.unload();
    EXPECT_EQ(Hooks::stops, 0);
}

TEST_F(ModuleLoading, DriverIsMatchedOnTheHotkeyDeviceOnly)
{
    notebook.load();
    ASSERT_NE(notebook.driver(), nullptr);
    EXPECT_TRUE(host::isStarted(notebook.driver()));
    EXPECT_EQ(notebook.driver()->acpiDevice, notebook.device());
    notebook.unload();

    notebook.deviceOptions.hardwareId = "PNP0C09";
    notebook.load();
    EXPECT_EQ(notebook.driver(), nullptr);
}

TEST_F(ModuleLoading, StartLogsTheBannerFirst)
{
    notebook.load();
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().front().rfind("Marvane", 0), 0u);
    EXPECT_EQ(log().front().find("Marvane: "), std::string::npos);  // the banner has no prefix
}

TEST(ModuleFile, BadInfoPlistIsAClearError)
{
    std::string path = ::testing::TempDir() + "/marvane-bad-Info-" + std::to_string(getpid()) + ".plist";
    struct Case {
        const char *name;
        const char *content;
        const char *message;
    };
    const Case cases[] = {
        {"NotXml", "not a plist", "not a property list dictionary"},
        {"NoPersonalities", "<plist><dict><key>CFBundleIdentifier</key><string>x</string></dict></plist>", "missing"},
        {"OtherIdentity",
         "<plist><dict><key>CFBundleIdentifier</key><string>other</string><key>CFBundleVersion</key><string>0.5</string>"
         "<key>IOKitPersonalities</key><dict/></dict></plist>",
         "identity differs"},
    };
    for (const Case &row : cases) {
        std::ofstream(path) << row.content;
        try {
            host::Module module(path, kmod_info);
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const host::ModuleError &error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << row.name;
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << row.name << ": " << error.what();
        }
    }
    std::remove(path.c_str());
    EXPECT_THROW(host::Module("/nonexistent/Info.plist", kmod_info), host::ModuleError);
}

} // namespace
