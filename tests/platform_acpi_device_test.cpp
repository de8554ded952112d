// The stand-in ACPI device: it routes evaluations to its firmware and answers with the kernel's
// status for each outcome.
#include <IOKit/acpi/IOACPIPlatformDevice.h>
#include <libkern/c++/OSContainers.h>

#include <host/AcpiDevice.h>
#include <host/Contexts.h>
#include <host/Objects.h>
#include <host/Registry.h>

#include <gtest/gtest.h>

namespace {

// A method per outcome: one returns 0x1234, one returns no integer, one fails.
class ThreeMethods : public host::AcpiFirmware {
public:
    bool hasObject(const std::string &name) override { return name == "GINT" || name == "GPKG" || name == "FAIL"; }
    int evaluate(const std::string &name, const std::vector<host::AcpiArgument> &, uint64_t &result) override
    {
        if (name == "GINT") {
            result = 0x1234;
            return host::kAcpiSuccess;
        }
        return name == "GPKG" ? host::kAcpiNotAnInteger : host::kAcpiError;
    }
};

TEST(AcpiDevice, EvaluateIntegerAnswersTheKernelsStatusForEachOutcome)
{
    host::resetContexts();
    host::resetRegistry();
    long before = host::liveObjectCount();
    ThreeMethods firmware;
    IOACPIPlatformDevice *device = host::createAcpiDevice(firmware);
    struct Case {
        const char *method;
        IOReturn status;
        UInt64 result;  // what the caller's variable holds afterwards; 99 is its value before
    };
    const Case cases[] = {
        {"GINT", kIOReturnSuccess, 0x1234},
        {"GPKG", kIOReturnBadArgument, 99},
        {"FAIL", kIOReturnError, 99},
    };
    for (const Case &row : cases) {
        UInt64 wide = 99;
        UInt32 narrow = 99;
        EXPECT_EQ(device->evaluateInteger(row.method, &wide), row.status) << row.method;
        EXPECT_EQ(wide, row.result) << row.method;
        EXPECT_EQ(device->evaluateInteger(row.method, &narrow), row.status) << row.method;
        EXPECT_EQ(narrow, row.result) << row.method;
    }
    host::destroyAcpiDevice(device);
    host::resetRegistry();
    EXPECT_EQ(host::liveObjectCount(), before);
}

} // namespace
