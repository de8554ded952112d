// Notebook profiles: the built-ins as the simulator describes them, and mistakes in a profile
// reported with file and line.
#include "sim/profiles/Profile.h"
#include "sim/scenario/Runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using sim::Gpu;
using sim::Profile;

TEST(BuiltinProfiles, DescribeTheFourNotebooks)
{
    struct Row {
        const char *name;
        uint64_t series;
        std::vector<std::string> methods;
        unsigned busyPolls;
        const char *release;  // the kernel release in the build version
        bool gpu;
        bool ownDevices;      // brightness keys to the display output, power source to the adapter
    };
    const Row rows[] = {
        {"series0", 0, {"_CFG", "GNBM", "SALS", "SBMC", "GBMD"}, 2, "19.6.0:", true, true},
        {"series1", 1, {"GNBM", "SALS", "SBMC", "GBMD", "SFCM"}, 2, "12.6.0:", true, false},
        {"series2", 2, {"_CFG", "CFG", "GNBM", "SWFD", "SBTD", "SBCM", "SFCM", "SALS"}, 2, "20.6.0:", true, true},
        {"bare", 0, {}, 0, "13.4.0:", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Profile profile = sim::loadProfile(row.name);
        EXPECT_EQ(profile.name, row.name);
        EXPECT_EQ(profile.series, row.series);
        EXPECT_EQ(profile.methods, row.methods);
        EXPECT_EQ(profile.busyPolls, row.busyPolls);
        EXPECT_FALSE(profile.stuck);
        ASSERT_TRUE(profile.buildVersion);
        EXPECT_EQ(profile.buildVersion->rfind("Darwin Kernel Version ", 0), 0u) << *profile.buildVersion;
        EXPECT_NE(profile.buildVersion->find(std::string(" ") + row.release + " "), std::string::npos)
            << *profile.buildVersion;
        ASSERT_TRUE(profile.layout);
        EXPECT_EQ(profile.layout->empty(), !row.gpu);
        EXPECT_TRUE(profile.returns.empty());
        EXPECT_TRUE(profile.preferences.empty());
        EXPECT_FALSE(profile.description.empty());
        EXPECT_EQ(profile.brightnessToDisplayOutput, row.ownDevices);
        EXPECT_EQ(profile.powerSourceToAcAdapter, row.ownDevices);
        if (row.gpu)
            EXPECT_EQ(profile.registers, (std::map<uint8_t, uint8_t>{{20, 1}, {22, 1}, {27, 1}, {43, 0}, {17, 0x0f}, {18, 0x08}}));
        else
            EXPECT_TRUE(profile.registers.empty());
    }
}

// What the notebook's registry holds once the profile is applied.
TEST(BuiltinProfiles, PutTheirDisplayAndPanelIntoTheRegistry)
{
    const std::string pci = "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/";
    struct Row {
        const char *name;
        std::vector<std::string> displays;
        unsigned panel;
    };
    const Row rows[] = {
        {"series0", {pci + "GFX0@2/AppleIntelFramebuffer@0/display0/AppleBacklightDisplay"}, 512},
        {"series1", {pci + "PEGP@1/IOPCI2PCIBridge/display@0/NVDA,Display-A@0/NVDA/display0/AppleBacklightDisplay"}, 768},
        {"series2", {pci + "IGPU@2/AppleIntelFramebuffer@0/display0/AppleBacklightDisplay"}, 256},
        {"bare", {}, 512},
    };
    for (const Row &row : rows) {
        std::ostringstream out, err;
        sim::Transcript transcript(out, sim::TranscriptFormat::Text);
        sim::Runner runner({sim::loadProfile(row.name), {}, false, false}, transcript, err);
        EXPECT_EQ(runner.notebook().machine.displayPaths(), row.displays) << row.name;
        if (!row.displays.empty()) {
            EXPECT_EQ(runner.notebook().machine.panelValue(), row.panel) << row.name;
        }
    }
}

TEST(ProfileFile, WhatItLeavesOutKeepsTheNotebooksDefaults)
{
    std::ostringstream out, err;
    sim::Transcript transcript(out, sim::TranscriptFormat::Text);
    sim::Runner runner({sim::parseProfile("description = \"defaults\"\n", "d.toml"), {}, false, false}, transcript, err);
    for (const char *method : {"_CFG", "CFG", "GNBM", "SWFD", "SBTD", "SBCM", "SBMC", "GBMD", "SALS", "SFCM"})
        EXPECT_TRUE(runner.notebook().trace.hasObject(method)) << method;
    EXPECT_EQ(runner.notebook().machine.displayPaths().size(), 1u);
    EXPECT_EQ(runner.notebook().machine.panelValue(), 512u);
}

TEST(BuiltinProfiles, UnknownNameIsRefused)
{
    EXPECT_THROW(sim::loadProfile("series9"), std::invalid_argument);
}

TEST(ProfileFile, OverlaysABuiltinAndTypesItsPreferences)
{
    Profile profile = sim::parseProfile(R"(base = "series0"
[firmware]
methods = ["GNBM", "SBCM"]
returns = { GNBM = 5 }
failing = ["SBCM"]
brightness-keys = "vpc-device"
[ec]
busy-polls = "stuck"
registers = { 27 = 0 }
[gpu]
panel = 1000
bridge-class = "IOPCI2PCIBridge"
[preferences]
"DimBacklightOnAC/DC" = true
DimBrightnessByLevels = 300
DisableWiFiAtBoot = "yes"
)", "mine.toml");
    EXPECT_EQ(profile.series, 0u);
    EXPECT_EQ(profile.methods, (std::vector<std::string>{"GNBM", "SBCM"}));
    EXPECT_FALSE(sim::parseProfile("description = \"all defaults\"\n", "d.toml").methods);
    EXPECT_EQ(profile.returns.at("GNBM"), 5u);
    EXPECT_EQ(profile.failing, (std::vector<std::string>{"SBCM"}));
    EXPECT_FALSE(profile.brightnessToDisplayOutput);
    EXPECT_TRUE(profile.powerSourceToAcAdapter);  // from the base
    EXPECT_TRUE(profile.stuck);
    EXPECT_EQ(profile.registers.at(27), 0);
    EXPECT_EQ(profile.registers.at(20), 1);  // from the base
    ASSERT_TRUE(profile.layout);
    EXPECT_EQ(profile.layout->at(0).slot, "GFX0");  // from the base
    EXPECT_EQ(profile.panel, 1000u);
    EXPECT_EQ(profile.bridgeClass, "IOPCI2PCIBridge");
    ASSERT_EQ(profile.preferences.size(), 3u);
    EXPECT_EQ(profile.preferences[0].value, sim::PreferenceValue(true));
    EXPECT_EQ(profile.preferences[1].value, sim::PreferenceValue(uint64_t{300}));
    EXPECT_EQ(profile.preferences[2].value, sim::PreferenceValue(std::string("yes")));
    EXPECT_EQ(profile.preferences[2].where.line, 16);
    EXPECT_EQ(profile.preferences[2].where.file, "mine.toml");
}

TEST(ProfileFile, MistakesNameFileAndLine)
{
    struct Row {
        const char *name;
        const char *text;
        const char *error;
    };
    const Row rows[] = {
        {"unknown top key", "description = \"x\"\ncolour = 1\n", "p.toml:2: unknown key \"colour\""},
        {"unknown key in a table", "[ec]\nbusy-polls = 1\nspeed = 3\n", "p.toml:3: unknown key \"speed\" in [ec]"},
        {"unknown table", "\n[battery]\nfull = true\n", "p.toml:2: unknown key \"battery\""},
        {"wrong type", "[firmware]\nseries = \"one\"\n",
         "p.toml:2: \"series\" in [firmware] must be an integer from 0 to 4294967295"},
        {"table expected", "firmware = 3\n", "p.toml:1: \"firmware\" must be a table"},
        {"register out of range", "[ec]\nregisters = { 300 = 1 }\n",
         "p.toml:2: EC register \"300\" must be a number from 0 to 255"},
        {"register value out of range", "[ec]\nregisters = { 20 = 256 }\n",
         "p.toml:2: \"20\" in [ec] must be an integer from 0 to 255"},
        {"busy polls", "[ec]\nbusy-polls = true\n", "p.toml:2: \"busy-polls\" in [ec] must be a number of polls or \"stuck\""},
        {"unknown method", "[firmware]\nmethods = [\"GNBM\",\n  \"SWFX\"]\n",
         "p.toml:3: \"methods\" in [firmware] names \"SWFX\", which is no firmware method of the notebook"},
        {"unknown method result", "[firmware.returns]\nXYZ = 1\n",
         "p.toml:2: \"returns\" in [firmware] names \"XYZ\", which is no firmware method of the notebook"},
        {"gpu kind", "[gpu]\nlayout = [{ kind = \"external\" }]\n",
         "p.toml:2: \"kind\" in [gpu.layout] must be one of \"integrated\", \"discrete\""},
        {"gpu key", "[gpu]\nlayout = [\n  { kind = \"discrete\", bridge = \"PEGP\", form = 2 },\n]\n",
         "p.toml:3: unknown key \"form\" in [gpu.layout]"},
        {"layout the notebook cannot have", "[gpu]\nlayout = [{ kind = \"discrete\", bridge = \"PEGX\" }]\n",
         "p.toml:2: \"layout\" in [gpu] is not one the notebook can have: discrete GPU bridge 'PEGX': expected "
         "PEG0, PEGP, PEGR or P0P2"},
        {"bridge class", "[gpu]\nbridge-class = \"PCI\"\n",
         "p.toml:2: \"bridge-class\" in [gpu] must be one of \"IOPP\", \"IOPCI2PCIBridge\""},
        {"power source", "[firmware]\npower-source = \"charger\"\n",
         "p.toml:2: \"power-source\" in [firmware] must be one of \"vpc-device\", \"ac-adapter\""},
        {"panel", "[gpu]\npanel = -5\n", "p.toml:2: \"panel\" in [gpu] must be an integer from 0 to 4294967295"},
        {"preference of no type", "[preferences]\nDimBrightnessByLevels = 1.5\n",
         "p.toml:2: \"DimBrightnessByLevels\" in [preferences] must be a boolean, an integer or a string"},
        {"negative preference", "[preferences]\nDimBrightnessByLevels = -1\n",
         "p.toml:2: \"DimBrightnessByLevels\" in [preferences] must be an integer from 0 to 9223372036854775807"},
        {"base unknown", "base = \"series7\"\n", "p.toml:1: \"base\" must name another built-in profile"},
        {"status commands not an array", "[ec]\nstatus-commands = 3\n", "p.toml:2: \"status-commands\" in [ec] must be an array of tables"},
        {"status command not a table", "[ec]\nstatus-commands = [3]\n", "p.toml:2: \"status-commands\" in [ec] must be a table"},
        {"status command without its command", "[ec]\nstatus-commands = [{ register = 1, status = 2, set = 4 }]\n",
         "p.toml:2: a status command needs \"command\""},
        {"status command both setting and clearing", "[ec]\nstatus-commands = [{ register = 1, command = 2, status = 3, set = 4, clear = 4 }]\n",
         "p.toml:2: a status command needs one of \"set\" and \"clear\""},
        {"status command setting no bits", "[ec]\nstatus-commands = [{ register = 1, command = 2, status = 3, set = 0 }]\n",
         "p.toml:2: \"set\" in [ec.status-commands] must be an integer from 1 to 255"},
        {"status command register out of range", "[ec]\nstatus-commands = [{ register = 256, command = 2, status = 3, set = 1 }]\n",
         "p.toml:2: \"register\" in [ec.status-commands] must be an integer from 0 to 255"},
        {"status command key", "[ec]\nstatus-commands = [{ register = 1, command = 2, status = 3, set = 1, bit = 5 }]\n",
         "p.toml:2: unknown key \"bit\" in [ec.status-commands]"},
        {"bad TOML", "[ec\n", "p.toml:1: "},
        {"unknown key before a wrong value", "[ec]\nspeed = 3\nbusy-polls = true\n", "p.toml:2: unknown key \"speed\" in [ec]"},
        {"first unknown key in the file, not by name", "zeta = 1\nalpha = 2\n", "p.toml:1: unknown key \"zeta\""},
    };
    for (const Row &row : rows) {
        try {
            sim::parseProfile(row.text, "p.toml");
            ADD_FAILURE() << row.name << ": no error";
        } catch (const sim::SourceError &error) {
            EXPECT_EQ(std::string(error.what()).rfind(row.error, 0), 0u) << row.name << ": " << error.what();
        }
    }
}

// Only a built-in naming itself is a loop; a file may share a built-in's name and start from it.
TEST(ProfileFile, AFileNamedLikeABuiltinMayStartFromIt)
{
    std::string directory = testing::TempDir() + "profile-names-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    std::string path = directory + "/series0.toml";
    std::ofstream(path) << "base = \"series0\"\n[gpu]\npanel = 100\n";
    Profile profile = sim::loadProfile(path);
    EXPECT_EQ(profile.panel, 100u);
    EXPECT_EQ(profile.methods, sim::loadProfile("series0").methods);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(sim::parseProfile("base = \"series0\"\n", "series0.toml").methods, profile.methods);

    const sim::BuiltinProfile loop{"series0", "base = \"series0\"\n"};
    try {
        sim::parseBuiltinProfile(loop);
        ADD_FAILURE() << "no error";
    } catch (const sim::SourceError &error) {
        EXPECT_STREQ(error.what(), "series0.toml:1: \"base\" must name another built-in profile");
    }
}

TEST(ProfileFile, UnreadableFileIsNamed)
{
    try {
        sim::loadProfile("/nonexistent/notebook.toml");
        ADD_FAILURE() << "no error";
    } catch (const sim::SourceError &error) {
        EXPECT_STREQ(error.what(), "/nonexistent/notebook.toml: cannot read this profile: no such file");
    }
}

} // namespace
