// The owner's report on a notebook's own tables: device, methods, routes and the driver's start.
#include "real_firmware_dumps.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/FirmwareInspection.h"
#include "sim/acpica/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using realfw::kIdeapad330;
using realfw::kZ580;

class RealFirmwareInspection : public testing::TestWithParam<std::string> {};

TEST_P(RealFirmwareInspection, ReportsTheDeviceTheRoutesAndTheBoot) {
    bool z580 = GetParam() == kZ580;
    std::vector<std::string> expected{
        "VPC device: \\_SB.PCI0.LPCB.EC0.VPC0",
        "methods present: _CFG VPCR VPCW SBMC GBMD SALS",
        "methods absent: CFG GNBM SWFD SBTD SBCM SFCM",
        "WiFi: EC register 21 (no SWFD)",
        "Bluetooth: EC register 23 (no SBTD)",
        "battery conservation: method SBMC; the battery key reads the state from GBMD first",
        "hotkey mode: method SALS",
        "fan auto control: none (no SFCM): the fan-mode cycle only switches the fan, EC register 34",
        z580 ? "hotkey notification: 0x80 from \\_SB.PCI0.LPCB.EC0._Q41 \\_SB.PCI0.LPCB.EC0._Q90 \\_SB.PCI0.LPCB.EC0._Q91"
             : "hotkey notification: 0x80 from \\_SB.PCI0.LPCB.EC0._Q11 \\_SB.PCI0.LPCB.EC0._Q12 \\_SB.PCI0.LPCB.EC0._Q44",
        "notebook series: 0, the default (no GNBM)",
        // Its SBMC returns no value, which the kernel's integer evaluation takes as a failure.
        z580 ? "boot: Marvane: Failed to enable battery conservation mode" : "boot: no time-out or failure line",
    };
    if (z580)
        expected.push_back("SBMC returns no value: the kernel's integer evaluation fails, though the EC gets the command");
    EXPECT_EQ(sim::inspectFirmware(realfw::kFirmwareDir / GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwareInspection, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return realfw::shortName(info.param); });

// The B570e's SBMC and SALS return no value either, and change no EC register.
TEST(RealFirmwareInspectionNoValue, SaysWhetherTheEcGotACommand) {
    std::vector<std::string> report = sim::inspectFirmware(realfw::kFirmwareDir / realfw::kB570e);
    std::vector<std::string> tail(report.end() - 2, report.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "SBMC returns no value: the kernel's integer evaluation fails; its AML changes no EC register",
                        "SALS returns no value: the kernel's integer evaluation fails; its AML changes no EC register",
                    }));
}

TEST(RealFirmwareInspectionInput, FileThatIsNoDumpIsAClearError) {
    sim::TempFolder folder;
    std::ofstream(folder.path() / "notes.txt") << "a shopping list, not a dump\n";
    try {
        sim::inspectFirmware(folder.path() / "notes.txt");
        ADD_FAILURE() << "inspected";
    } catch (const sim::FirmwareError &error) {
        EXPECT_NE(std::string(error.what()).find("not an acpidump text"), std::string::npos) << error.what();
    }
}

TEST(RealFirmwareInspectionInput, NotificationOfTheFirstQueryThatSendsOneElseThePlainOne) {
    EXPECT_EQ(sim::hotkeyNotification({{"\\EC0._Q10", {}}, {"\\EC0._Q11", {0x81, 0x80}}}, 0x80), 0x81u);
    EXPECT_EQ(sim::hotkeyNotification({{"\\EC0._Q10", {}}}, 0x80), 0x80u);
    EXPECT_EQ(sim::hotkeyNotification({}, 0x80), 0x80u);
}

} // namespace
