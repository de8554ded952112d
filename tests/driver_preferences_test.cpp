// The driver's start values and what probe takes from the personality's Preferences.
#include "NotebookTest.h"

#include <host/Services.h>
#include <libkern/c++/OSContainers.h>

namespace {

using DriverRecord = NotebookTest;

TEST_F(DriverRecord, InitSetsTheStartValues)
{
    // The object is created by class name without a notebook, so only init has run when the fields
    // are checked. The test holds the reference and must release it at the end.
    Marvane *driver = OSDynamicCast(Marvane, OSMetaClass::allocClassWithName("Marvane"));
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->init(nullptr));
    // These four start at values other than zero, so they would be wrong if init relied on cleared
    // memory alone.
    EXPECT_EQ(driver->fanMode, 1);
    EXPECT_EQ(driver->hotKeyMode, 15);
    EXPECT_EQ(driver->touchpadEnabled, 1);
    EXPECT_EQ(driver->dimBrightnessThreshold, 1);
    EXPECT_EQ(driver->keyboardDevice, nullptr);
    EXPECT_EQ(driver->displayEntry, nullptr);
    EXPECT_EQ(driver->workLoop, nullptr);
    EXPECT_EQ(driver->brightnessTimer, nullptr);
    EXPECT_EQ(driver->acpiDevice, nullptr);
    EXPECT_FALSE(driver->disableBluetoothAtBoot || driver->disableWiFiAtBoot || driver->makeFnKeysAsFunction ||
                 driver->finerBrightnessControl || driver->dimBacklightOnACDC || driver->batteryConservationAtBoot ||
                 driver->isNvidiaGpu);
    EXPECT_EQ(driver->brightnessKey + driver->brightnessSteps + driver->brightnessLevel + driver->dualFunctionKeysConfig +
                  driver->dimBrightnessByLevels + driver->batteryConservationMode + driver->fanKeyToggle,
              0);
    EXPECT_EQ(driver->notebookModel, 0);
    EXPECT_STREQ(driver->gpuPath, "");
    EXPECT_STREQ(driver->pciBridgeClass, "");
    driver->release();
}

struct PreferenceCase;
void PrintTo(const PreferenceCase &row, std::ostream *out);

// One preference key with its type and value, and the field it must end up in. The field is read
// through a function that returns int, so flags and byte-sized numbers can be compared in the same
// way.
struct PreferenceCase {
    const char *name;
    const char *key;
    enum { Boolean, Number } type;
    // For a Boolean row anything but 0 means true; for a Number row it is stored as it stands.
    unsigned long long value;
    // What the driver's field holds after probe.
    int (*field)(const Marvane &);
    int expected;
};

// A value of the wrong type is ignored and the field keeps its start value: a number under
// DisableWiFiAtBoot leaves 0. Numbers are cut to eight bits, so 300 becomes 300 - 256 = 44.
// ThresholdZero differs from the start value 1, which proves that a stored 0 is taken over and not
// treated as absent.
const PreferenceCase preferenceCases[] = {
    {"BluetoothOff", "DisableBluetoothAtBoot", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.disableBluetoothAtBoot); }, 1},
    {"WiFiOff", "DisableWiFiAtBoot", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.disableWiFiAtBoot); }, 1},
    {"WiFiAsNumberIgnored", "DisableWiFiAtBoot", PreferenceCase::Number, 1, [](const Marvane &d) { return int(d.disableWiFiAtBoot); }, 0},
    {"ConservationAtBoot", "BatteryCModeAtBoot", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.batteryConservationAtBoot); }, 1},
    {"Dimming", "DimBacklightOnAC/DC", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.dimBacklightOnACDC); }, 1},
    {"FinerControlFalse", "FinerBrightnessControl", PreferenceCase::Boolean, 0, [](const Marvane &d) { return int(d.finerBrightnessControl); }, 0},
    {"FnKeysAsFunction", "MakeFnKeysAsFunction", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.makeFnKeysAsFunction); }, 1},
    {"LevelsModulo256", "DimBrightnessByLevels", PreferenceCase::Number, 300, [](const Marvane &d) { return int(d.dimBrightnessByLevels); }, 44},
    {"ThresholdZero", "DimBrightnessThreshold", PreferenceCase::Number, 0, [](const Marvane &d) { return int(d.dimBrightnessThreshold); }, 0},
    {"AllHotkeyFlags", "DualFunctionKeysConfig", PreferenceCase::Number, 7, [](const Marvane &d) { return int(d.dualFunctionKeysConfig); }, 7},
    {"LevelsAsBooleanIgnored", "DimBrightnessByLevels", PreferenceCase::Boolean, 1, [](const Marvane &d) { return int(d.dimBrightnessByLevels); }, 0},
};

void PrintTo(const PreferenceCase &row, std::ostream *out)
{
    *out << row.name;
}

class Preferences : public NotebookTest, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(Preferences, ProbeReadsEachKeyByItsType)
{
    const PreferenceCase &row = GetParam();
    // The branches pick different kinds of property: the comparison passes a bool, the other call
    // a number. Passing row.value in both would turn each Boolean row into a number.
    if (row.type == PreferenceCase::Boolean)
        notebook.setPreference(row.key, row.value != 0);
    else
        notebook.setPreference(row.key, row.value);
    notebook.load();
    ASSERT_NE(notebook.driver(), nullptr);
    EXPECT_EQ(row.field(*notebook.driver()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, Preferences, ::testing::ValuesIn(preferenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DriverRecord, WithoutPreferencesEveryFieldKeepsItsStartValue)
{
    // The first pass removes the dictionary, the second puts a string in its place. Both must
    // leave the driver usable with the values from init, such as 0 levels instead of the
    // personality's 4.
    for (bool asString : {false, true}) {
        OSDictionary *personality = notebook.module().personality("Marvane");
        if (asString) {
            OSString *wrong = OSString::withCString("not a dictionary");
            personality->setObject("Preferences", wrong);
            // The dictionary keeps its own reference to the string, so the one from withCString is
            // given back here.
            wrong->release();
        } else {
            personality->removeObject("Preferences");
        }
        notebook.load();
        Marvane *driver = notebook.driver();
        ASSERT_NE(driver, nullptr) << asString;
        EXPECT_EQ(driver->dimBrightnessThreshold, 1);
        EXPECT_EQ(driver->dimBrightnessByLevels, 0);
        EXPECT_EQ(driver->dualFunctionKeysConfig, 0);
        notebook.unload();
    }
}

// The value 9 is neither the start value 0 nor the personality's 4, so the field shows plainly
// whether probe has read the preference.
TEST_F(DriverRecord, ADecliningBaseProbeLeavesThePreferencesUnread)
{
    notebook.setPreference("DimBrightnessByLevels", 9ULL);
    Marvane *driver = OSDynamicCast(Marvane, OSMetaClass::allocClassWithName("Marvane"));
    // init receives the personality because probe takes the preferences from the driver's own
    // properties; the provider passed to probe can then be null.
    ASSERT_TRUE(driver->init(notebook.module().personality("Marvane")));
    host::declineProbe("Marvane");
    SInt32 score = 0;
    EXPECT_EQ(driver->probe(nullptr, &score), nullptr);
    host::declineProbe("Marvane", false);
    EXPECT_EQ(driver->dimBrightnessByLevels, 0);
    // The same object is probed again with the base class accepting. Now the 9 arrives, so the 0
    // above came from the declined probe and not from a preference that could not be read.
    EXPECT_EQ(driver->probe(nullptr, &score), driver);
    EXPECT_EQ(driver->dimBrightnessByLevels, 9);
    driver->release();
}

TEST_F(DriverRecord, PersonalityPreferencesAreTheDocumentedDefaults)
{
    notebook.load();
    Marvane *driver = notebook.driver();
    ASSERT_NE(driver, nullptr);
    // The start value is 0, so 4 can only come from the personality.
    EXPECT_EQ(driver->dimBrightnessByLevels, 4);
    EXPECT_EQ(driver->dimBrightnessThreshold, 1);
    EXPECT_EQ(driver->dualFunctionKeysConfig, 0);
    EXPECT_FALSE(driver->disableBluetoothAtBoot || driver->disableWiFiAtBoot || driver->finerBrightnessControl);
}

} // namespace
