// The harness that runs a real notebook's ACPI tables under acpiexec against the EC model.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/acpica/TempFolder.h"
#include "sim/firmware/EmbeddedController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

const std::filesystem::path kFirmwareDir = MARVANE_SHARED_DIR "/firmware";
const std::string kIdeapad330 = "ideapad-330-15ikb.acpidump";
const std::string kZ580 = "ideapad-z580.acpidump";

struct Harness {
    sim::EmbeddedController ec;
    std::unique_ptr<sim::AcpiExecFirmware> firmware;
};

// One acpiexec per dump for the whole suite: starting one costs a few hundred milliseconds.
class RealFirmware : public testing::TestWithParam<std::string> {
public:
    static void TearDownTestSuite() { harnesses().clear(); }

protected:
    void SetUp() override {
        if (!std::filesystem::exists(kFirmwareDir / GetParam()))
            GTEST_SKIP() << "no firmware dump at " << (kFirmwareDir / GetParam()) << "; skipping";
        auto &slot = harnesses()[GetParam()];
        if (!slot) {
            slot = std::make_unique<Harness>();
            slot->firmware = std::make_unique<sim::AcpiExecFirmware>(kFirmwareDir / GetParam(), slot->ec);
        }
        harness_ = slot.get();
    }

    sim::EmbeddedController &ec() { return harness_->ec; }
    sim::AcpiExecFirmware &firmware() { return *harness_->firmware; }

    int call(const std::string &method, std::vector<uint64_t> args, uint64_t &result) {
        std::vector<host::AcpiArgument> arguments;
        for (uint64_t value : args)
            arguments.push_back({value, 8});
        return firmware().evaluate(method, arguments, result);
    }
    uint64_t callOk(const std::string &method, std::vector<uint64_t> args = {}) {
        uint64_t result = ~uint64_t{0};
        EXPECT_EQ(call(method, std::move(args), result), host::kAcpiSuccess) << method;
        return result;
    }
    // The driver's handshake, with the EC model answering at once.
    uint64_t ecRead(uint8_t reg) {
        callOk("VPCW", {1, reg});
        EXPECT_EQ(callOk("VPCR", {1}), 0u);
        return callOk("VPCR", {0});
    }
    void ecWrite(uint8_t reg, uint8_t value) {
        callOk("VPCW", {0, value});
        callOk("VPCW", {1, reg});
        EXPECT_EQ(callOk("VPCR", {1}), 0u);
    }

private:
    static std::map<std::string, std::unique_ptr<Harness>> &harnesses() {
        static std::map<std::string, std::unique_ptr<Harness>> all;
        return all;
    }
    Harness *harness_ = nullptr;
};

TEST_P(RealFirmware, FindsTheVpcDeviceByItsHardwareId) {
    EXPECT_EQ(firmware().devicePath(), "\\_SB.PCI0.LPCB.EC0.VPC0");
}

TEST_P(RealFirmware, AnswersWhichMethodsTheDeviceHas) {
    for (const char *present : {"VPCR", "VPCW", "GBMD", "SBMC", "SALS", "_CFG"})
        EXPECT_TRUE(firmware().hasObject(present)) << present;
    for (const char *absent : {"SWFD", "SBTD", "SBCM", "SFCM", "GNBM", "CFG"}) {
        EXPECT_FALSE(firmware().hasObject(absent)) << absent;
        uint64_t result = 0;
        EXPECT_EQ(call(absent, {}, result), host::kAcpiNotFound) << absent;
    }
    auto methods = firmware().presentMethods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "VPCR"), methods.end());
}

TEST_P(RealFirmware, EcReadThroughTheNotebooksVpcMethodsReachesTheModel) {
    ec().setReg(27, 0x5a);
    size_t before = ec().transactions().size();
    EXPECT_EQ(ecRead(27), 0x5au);
    ASSERT_EQ(ec().transactions().size(), before + 1);
    EXPECT_EQ(describe(ec().transactions().back()), "read 27 0x5a");
}

TEST_P(RealFirmware, EcWriteThroughTheNotebooksVpcMethodsReachesTheModel) {
    ecWrite(23, 1);
    EXPECT_EQ(describe(ec().transactions().back()), "write 23 0x1");
    EXPECT_EQ(ec().reg(23), 1);
    EXPECT_EQ(ecRead(22), 1u);
    ecWrite(23, 0);
    EXPECT_EQ(ecRead(22), 0u);
    EXPECT_TRUE(ec().faults().empty()) << ec().faults().front();
}

TEST_P(RealFirmware, HotkeyModeThroughTheNotebooksSals) {
    EXPECT_EQ(callOk("SALS", {14}), 0u);
    EXPECT_EQ(callOk("SALS", {15}), 0u);
}

TEST_P(RealFirmware, CfgRunsForItsEffect) { callOk("_CFG"); }

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmware, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return info.param == kIdeapad330 ? "Ideapad330" : "Z580"; });

} // namespace
