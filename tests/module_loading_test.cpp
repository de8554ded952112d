// Loading the module as the kernel does: its identity, its personalities and matching.
#include "NotebookTest.h"

#include <host/Module.h>
#include <host/Services.h>

#include <cstdio>
#include <fstream>

extern "C" kmod_info_t Marvane_info;

namespace {

using ModuleLoading = NotebookTest;

TEST_F(ModuleLoading, IdentityRecordComesFromInfoPlist)
{
    EXPECT_STREQ(Marvane_info.version, "0.5");
    EXPECT_EQ(notebook.module().bundleVersion(), "0.5");
    EXPECT_EQ(notebook.module().bundleIdentifier(), Marvane_info.name);
    EXPECT_EQ(Marvane_info.start(&Marvane_info, nullptr), KERN_SUCCESS);
    EXPECT_EQ(Marvane_info.stop(&Marvane_info, nullptr), KERN_SUCCESS);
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
    std::string path = ::testing::TempDir() + "/marvane-bad-Info.plist";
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
            host::Module module(path, Marvane_info);
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const host::ModuleError &error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << row.name;
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << row.name << ": " << error.what();
        }
    }
    std::remove(path.c_str());
    EXPECT_THROW(host::Module("/nonexistent/Info.plist", Marvane_info), host::ModuleError);
}

} // namespace
