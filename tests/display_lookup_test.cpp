// Finding the panel's display entry: the bridge naming chosen from the kernel build version,
// the fixed order of registry paths tried, and the references a search leaves behind.
#include "NotebookTest.h"

#include <host/Registry.h>

#include <IOKit/IORegistryEntry.h>

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

using Strings = std::vector<std::string>;
using sim::Gpu;

// Common head of the paths built by the helpers below; the slot or bridge follows after a slash.
const std::string kPci = "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI";

std::string integratedGpu(const std::string &slot)
{
    return kPci + "/" + slot + "@2";
}

std::string integratedDisplay(const std::string &slot)
{
    return integratedGpu(slot) + "/AppleIntelFramebuffer@0/display0/AppleBacklightDisplay";
}

// For PEG0 and GFX0 this gives kPci + "/PEG0@1/IOPP/GFX0@0". The bridge class is fixed to IOPP
// here, so the helper fits only kernels for which the driver chooses that class.
std::string discreteGpu(const std::string &bridge, const std::string &slot)
{
    return kPci + "/" + bridge + "@1/IOPP/" + slot + "@0";
}

// The first of the two display paths tried under a discrete GPU.
std::string discreteDisplay(const std::string &bridge, const std::string &slot)
{
    return discreteGpu(bridge, slot) + "/NVDA,Display-A@0/NVDA/display0/AppleDisplay";
}

// The second display path, looked up only when the first one finds nothing.
std::string discreteBacklight(const std::string &bridge, const std::string &slot)
{
    return discreteGpu(bridge, slot) + "/NVDA,Display-A@0/NVDA/display0/AppleBacklightDisplay";
}

// The ten GPU paths of a whole search, in the order tried.
Strings allGpuPaths()
{
    Strings paths = {integratedGpu("GFX0"), integratedGpu("IGPU")};
    // The bridge is the outer loop, so both slots of one bridge are tried before the next bridge.
    // Two integrated paths and 4 * 2 discrete ones make ten, and PEGR with display has index 2 + 2
    // * 2 + 1 = 7.
    for (const char *bridge : {"PEG0", "PEGP", "PEGR", "P0P2"})
        for (const char *slot : {"GFX0", "display"})
            paths.push_back(discreteGpu(bridge, slot));
    return paths;
}

// The GPU paths of the tries [from, to).
Strings gpuPaths(size_t from, size_t to = 10)
{
    // The range excludes its end: (0, 5) gives both integrated paths, both slots of PEG0 and the
    // first of PEGP. The bounds must satisfy from <= to <= 10, or the iterators leave the list.
    Strings all = allGpuPaths();
    return Strings(all.begin() + from, all.begin() + to);
}

// The retain count of every entry of the registry, by path.
void collectRetainCounts(const IORegistryEntry *entry, std::map<std::string, int> &counts)
{
    // The path is the key, so entries are told apart only by path. The walk goes down through the
    // children and thus needs a starting entry that is not null.
    counts[sim::registryPath(entry)] = entry->getRetainCount();
    for (const IORegistryEntry *child : host::childrenOf(entry))
        collectRetainCounts(child, counts);
}

// Comparing two of these maps shows a reference too many, a reference too few, and entries that
// appeared or vanished in between.
std::map<std::string, int> retainCounts()
{
    std::map<std::string, int> counts;
    collectRetainCounts(IORegistryEntry::getRegistryRoot(), counts);
    return counts;
}

// Begins with the colon, so the release is followed by it without a space, as in "12.6.0: Mon Aug
// 31".
const std::string kBuildVersionTail = ": Mon Aug 31 22:12:52 PDT 2020; root:RELEASE_X86_64";

// One kernel build text and the bridge class the driver must derive from it.
struct BuildVersionCase {
    const char *name;
    std::string text;
    const char *bridgeClass;
};

void PrintTo(const BuildVersionCase &row, std::ostream *out)
{
    *out << row.name;
}

// The release is compared as text with 13.2.0: 13.1.0 is older and gets IOPCI2PCIBridge, while
// 9.8.0 gets IOPP because '9' sorts after '1'. A word that is only a leading part of 13.2.0, such
// as 13 or nothing at all, counts as not older. The table uses kBuildVersionTail while it is being
// initialized, so that constant must stay defined above it.
const BuildVersionCase buildVersionCases[] = {
    {"Release12_6_0", "Kernel Build Version 12.6.0" + kBuildVersionTail, "IOPCI2PCIBridge"},
    {"Release13_1_0", "Kernel Build Version 13.1.0" + kBuildVersionTail, "IOPCI2PCIBridge"},
    {"Release13_2_0", "Kernel Build Version 13.2.0" + kBuildVersionTail, "IOPP"},
    {"Release13_4_0", "Kernel Build Version 13.4.0" + kBuildVersionTail, "IOPP"},
    {"Release14_0_0", "Kernel Build Version 14.0.0" + kBuildVersionTail, "IOPP"},
    {"Release9_8_0ComparedAsText", "Kernel Build Version 9.8.0" + kBuildVersionTail, "IOPP"},
    {"Release13_2IsALeadingPart", "Kernel Build Version 13.2" + kBuildVersionTail, "IOPP"},
    {"Release13IsALeadingPart", "Kernel Build Version 13" + kBuildVersionTail, "IOPP"},
    {"EmptyFourthWord", "Kernel Build Version " + kBuildVersionTail, "IOPP"},
    {"EmptyText", "", "IOPP"},
    {"ThreeWordsJudgedByTheLast", "Kernel Version 12.6.0", "IOPCI2PCIBridge"},
    {"ThreeWordsLastIsNewer", "Kernel Version 13.4.0", "IOPP"},
    {"LongReleaseKeepsSevenCharacters", "Kernel Build Version 12.6.0.1234567890" + kBuildVersionTail, "IOPCI2PCIBridge"},
    {"LongFirstWordDoesNotShiftTheWalk", "KernelKernelKernelKernelKernelKernel Build Version 12.6.0" + kBuildVersionTail,
     "IOPCI2PCIBridge"},
    {"LongLastWordOfShortText", "Kernel 13.1.0-ffffffffffffffffffffffffffffffffffffffffffffffff", "IOPCI2PCIBridge"},
};

class BuildVersion : public NotebookTest, public ::testing::WithParamInterface<BuildVersionCase> {};

TEST_P(BuildVersion, ChoosesTheBridgeClassFromTheReleaseWord)
{
    notebook.machine.setKernelBuildVersion(GetParam().text);
    Marvane &driver = loadQuietly();
    driver.detectOSXVersion();
    EXPECT_STREQ(driver.pciBridgeClass, GetParam().bridgeClass);
    // Even an empty text is accepted without a line; only a property that is missing or not a
    // string is reported, as the next test shows.
    EXPECT_EQ(log(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Releases, BuildVersion, ::testing::ValuesIn(buildVersionCases),
                         [](const auto &info) { return std::string(info.param.name); });

using BuildVersionProperty = NotebookTest;

TEST_F(BuildVersionProperty, MissingOrNotTextLeavesTheClassEmptyWithOneLine)
{
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "a number" : "missing");
        notebook.machine.setKernelBuildVersion(std::nullopt);
        // The second pass puts a number under the same key, so the property exists but cannot be
        // read as a string.
        if (present)
            IORegistryEntry::getRegistryRoot()->setProperty("IOKitBuildVersion", 1302ULL, 32);
        host::clearLog();
        notebook.load();
        Marvane &driver = *notebook.driver();
        EXPECT_STREQ(driver.pciBridgeClass, "");
        int lines = 0;
        // load may log other lines as well, so only the matching ones are counted; each comparison
        // adds 0 or 1.
        for (const std::string &line : log())
            lines += line == "Marvane: Failed to get IOKitBuildVersion";
        EXPECT_EQ(lines, 1);
        notebook.unload();
    }
}

class DisplaySearch : public NotebookTest {
protected:
    // Set by loadOn, which has to run before search. The notebook owns the driver, so this pointer
    // is not released here.
    Marvane *driver = nullptr;

    // Loads the driver on the layout, lets it choose its bridge class, and forgets the lookups.
    Marvane &loadOn(std::vector<Gpu> layout)
    {
        notebook.machine.useLayout(std::move(layout));
        driver = &loadQuietly();
        // The discrete paths contain the bridge class, so it must be chosen before any search.
        driver->detectOSXVersion();
        host::clearPathLookups();
        return *driver;
    }

    // Runs one search; answers the path of the display found ("" for none), and checks that the
    // search took no reference but the one it hands over in displayEntry, which it drops.
    std::string search()
    {
        // The snapshot is taken before the search and compared after the found entry has been
        // released. If the driver did not hold its own reference to that entry, the release would
        // leave its count one too low.
        auto countsBefore = retainCounts();
        bool found = driver->FindGPUDeviceEntry();
        EXPECT_EQ(found, driver->displayEntry != nullptr);
        std::string path;
        if (driver->displayEntry) {
            path = sim::registryPath(driver->displayEntry);
            driver->displayEntry->release();
            // Cleared after the release so that neither the driver nor the next search sees an
            // entry whose reference is gone.
            driver->displayEntry = nullptr;
        }
        EXPECT_EQ(retainCounts(), countsBefore) << "a search left a reference behind";
        return path;
    }
};

TEST_F(DisplaySearch, WithoutAnyGpuLooksUpTheTenGpuPathsSilently)
{
    loadOn({});
    EXPECT_EQ(search(), "");
    EXPECT_EQ(host::pathLookups(), allGpuPaths());
    EXPECT_EQ(log(), Strings{});
    // The flag tells which kind of GPU was tried last, not that one was found. The path fields
    // likewise keep the last try, P0P2 with display.
    EXPECT_TRUE(driver->isNvidiaGpu);
    EXPECT_EQ(driver->nvidiaGpuPath, discreteGpu("P0P2", "display"));
    EXPECT_EQ(driver->nvidiaBacklightPath, discreteBacklight("P0P2", "display"));
}

// A GPU layout and everything one search over it must show. lookups is the full sequence of paths,
// so it also proves that nothing is looked up after a hit. An empty found means no display, and
// nvidia can be true even then.
struct SearchCase {
    const char *name;
    std::vector<Gpu> layout;
    Strings lookups;
    std::string found;
    bool nvidia;
    Strings lines;
};

void PrintTo(const SearchCase &row, std::ostream *out)
{
    *out << row.name;
}

// head is taken by value, so it can be extended and returned without touching the caller's list.
Strings concat(Strings head, const Strings &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The rows append the path of the GPU that exists but has no display; a GPU that is absent is
// passed over without a line.
const std::string kIntelFailure = "Marvane: Failed to find Intel display backlight entry for ";
const std::string kNvidiaFailure = "Marvane: Failed to find nvidia display backlight entry for ";

// The lookups are the GPU paths up to a hit with that GPU's display paths put in between. For PEGR
// with display, gpuPaths(0, 8) ends at that GPU and two display paths follow, ten in all. Where a
// GPU has no display the search goes on: PEGP with GFX0 gives 5 GPU paths, its 2 display paths and
// the remaining 5.
const SearchCase searchCases[] = {
    {"IntegratedAtGFX0IsTheFirstTry", {Gpu::integrated("GFX0")},
     {integratedGpu("GFX0"), integratedDisplay("GFX0")}, integratedDisplay("GFX0"), false, {}},
    {"IntegratedAtIGPUIsTheSecondTry", {Gpu::integrated("IGPU")},
     {integratedGpu("GFX0"), integratedGpu("IGPU"), integratedDisplay("IGPU")}, integratedDisplay("IGPU"), false, {}},
    {"GFX0WithoutDisplayLogsAndGoesOnToIGPU",
     {Gpu::integrated("GFX0", Gpu::Display::None), Gpu::integrated("IGPU")},
     {integratedGpu("GFX0"), integratedDisplay("GFX0"), integratedGpu("IGPU"), integratedDisplay("IGPU")},
     integratedDisplay("IGPU"), false, {kIntelFailure + integratedGpu("GFX0")}},
    {"SecondFormBehindPEGRIsTheSixthDiscreteTry",
     {Gpu::discrete("PEGR", "display", Gpu::Display::AppleBacklightDisplay)},
     concat(gpuPaths(0, 8),
            {discreteDisplay("PEGR", "display"), discreteBacklight("PEGR", "display")}),
     discreteBacklight("PEGR", "display"), true, {}},
    {"BothDiscreteDisplaysTakeTheFirstTemplate", {Gpu::discrete("PEG0", "GFX0", Gpu::Display::Both)},
     {integratedGpu("GFX0"), integratedGpu("IGPU"), discreteGpu("PEG0", "GFX0"), discreteDisplay("PEG0", "GFX0")},
     discreteDisplay("PEG0", "GFX0"), true, {}},
    {"DiscreteWithoutDisplayLogsAndGoesOn", {Gpu::discrete("PEGP", "GFX0", Gpu::Display::None)},
     concat(gpuPaths(0, 5),
            concat({discreteDisplay("PEGP", "GFX0"), discreteBacklight("PEGP", "GFX0")},
                   gpuPaths(5))),
     "", true, {kNvidiaFailure + discreteGpu("PEGP", "GFX0")}},
    {"IntegratedWithoutDisplayThenDiscreteAtTheLastTry",
     {Gpu::integrated("GFX0", Gpu::Display::None), Gpu::discrete("P0P2", "display")},
     concat({integratedGpu("GFX0"), integratedDisplay("GFX0")},
            concat(gpuPaths(1), {discreteDisplay("P0P2", "display")})),
     discreteDisplay("P0P2", "display"), true, {kIntelFailure + integratedGpu("GFX0")}},
};

class SearchOrder : public DisplaySearch, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchOrder, TriesThePathsInOrderAndTakesTheFirstDisplay)
{
    const SearchCase &row = GetParam();
    loadOn(row.layout);
    // Twice: every search starts afresh, and the second finds what the first found.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Lookups and log lines pile up, so both are cleared in each round; otherwise the second
        // comparison would see the first round as well.
        host::clearPathLookups();
        host::clearLog();
        EXPECT_EQ(search(), row.found);
        EXPECT_EQ(host::pathLookups(), row.lookups);
        EXPECT_EQ(driver->isNvidiaGpu, row.nvidia);
        EXPECT_EQ(log(), row.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SearchOrder, ::testing::ValuesIn(searchCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DisplaySearch, FindsADiscreteDisplayBehindEveryBridgeInEitherFormAndPath)
{
    const char *bridges[] = {"PEG0", "PEGP", "PEGR", "P0P2"};
    const char *slots[] = {"GFX0", "display"};
    loadOn({});
    for (int bridge = 0; bridge < 4; ++bridge)
        for (int form = 0; form < 2; ++form)
            for (Gpu::Display display : {Gpu::Display::AppleDisplay, Gpu::Display::AppleBacklightDisplay}) {
                bool backlight = display == Gpu::Display::AppleBacklightDisplay;
                SCOPED_TRACE(std::string(bridges[bridge]) + " " + slots[form] + (backlight ? " backlight" : ""));
                // The layout is exchanged under the loaded driver, which works because each search
                // walks the registry again.
                notebook.machine.useLayout({Gpu::discrete(bridges[bridge], slots[form], display)});
                host::clearPathLookups();
                EXPECT_EQ(search(), backlight ? discreteBacklight(bridges[bridge], slots[form])
                                              : discreteDisplay(bridges[bridge], slots[form]));
                // The GPU tries up to this one, then one or two display paths.
                EXPECT_EQ(host::pathLookups().size(), size_t(2 + 2 * bridge + form + 1 + (backlight ? 2 : 1)));
                EXPECT_EQ(driver->pciBridgeName, std::string(bridges[bridge]));
            }
    // Back to the layout of the load, so that the leak check counts the driver's objects only.
    notebook.machine.useLayout({});
}

TEST(MachineLayout, RefusesAGpuThatNoSearchedPathCanHold)
{
    sim::Machine machine;
    // Three ways to fall outside the searched paths: an unknown integrated slot, an unknown
    // bridge, and an integrated slot name used behind a bridge. A new machine already has one GPU,
    // which must survive all three refusals.
    EXPECT_THROW(machine.useLayout({Gpu::integrated("GFX1")}), std::invalid_argument);
    EXPECT_THROW(machine.useLayout({Gpu::discrete("PEG1")}), std::invalid_argument);
    EXPECT_THROW(machine.useLayout({Gpu::discrete("PEG0", "IGPU")}), std::invalid_argument);
    EXPECT_EQ(machine.layout().size(), 1u) << "a refused layout changes nothing";
}

TEST_F(DisplaySearch, LooksUpTheLongestPathsWhole)
{
    // The text makes the driver choose the longer class name, and setBridgeClass gives the
    // simulated registry the same one. If the two disagreed, no discrete path would match.
    notebook.machine.setKernelBuildVersion("Kernel Build Version 12.6.0" + kBuildVersionTail);
    notebook.machine.setBridgeClass("IOPCI2PCIBridge");
    loadOn({Gpu::discrete("PEG0", "display", Gpu::Display::AppleBacklightDisplay)});
    // Written out by hand because the helpers build paths with IOPP.
    const std::string gpu =
        "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/PEG0@1/IOPCI2PCIBridge/display@0";
    const std::string display = gpu + "/NVDA,Display-A@0/NVDA/display0/AppleDisplay";
    const std::string backlight = gpu + "/NVDA,Display-A@0/NVDA/display0/AppleBacklightDisplay";
    // Guards the test's purpose: if a name were shortened, the lookups could still pass without
    // reaching the greatest length. The display part adds 44 characters to 87, and "Backlight"
    // adds 9 more.
    ASSERT_EQ(gpu.size(), 87u);
    ASSERT_EQ(display.size(), 131u);
    ASSERT_EQ(backlight.size(), 140u);

    EXPECT_EQ(search(), backlight);
    EXPECT_EQ(host::pathLookups(), (Strings{integratedGpu("GFX0"), integratedGpu("IGPU"),
                                            kPci + "/PEG0@1/IOPCI2PCIBridge/GFX0@0", gpu, display, backlight}));
    // The fields are compared as well, since a path cut short in the driver's storage would show
    // here.
    EXPECT_EQ(driver->nvidiaGpuPath, gpu);
    EXPECT_EQ(driver->nvidiaDisplayPath, display);
    EXPECT_EQ(driver->nvidiaBacklightPath, backlight);
}

} // namespace
