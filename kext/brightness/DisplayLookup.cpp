// Finding the panel's display entry in the registry, behind an integrated or a discrete GPU.
#include "Marvane.h"
#include "core/LogMessages.h"

// Kernel releases before this one publish PCI-to-PCI bridge nubs as IOPCI2PCIBridge, later
// ones as IOPP. Compared as text over the release word's own length.
static const char kFirstIOPPRelease[] = "13.2.0";

static const char *const kIntegratedGpuPaths[] = {
    "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/GFX0@2",
    "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/IGPU@2",
};
static const char kIntegratedDisplayTemplate[] = "%s/AppleIntelFramebuffer@0/display0/AppleBacklightDisplay";

// Each filled with the bridge name, then the bridge class.
static const char *const kDiscreteGpuTemplates[] = {
    "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/%s@1/%s/GFX0@0",
    "IOService:/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/%s@1/%s/display@0",
};
static const char kDiscreteDisplayTemplate[] = "%s/NVDA,Display-A@0/NVDA/display0/AppleDisplay";
static const char kDiscreteBacklightTemplate[] = "%s/NVDA,Display-A@0/NVDA/display0/AppleBacklightDisplay";

static const char *const kPciBridges[] = {"PEG0", "PEGP", "PEGR", "P0P2"};

// The build version begins with three words, then the kernel release ended by a colon.
// Leaves the fourth word in `word` (or the last one of a shorter text), cut to what the
// buffer holds; nothing is written past it.
static void kernelReleaseWord(const char *text, char (&word)[8])
{
    memset(word, 0, sizeof(word));
    size_t length = 0;
    int wordsEnded = 0;
    for (const char *next = text;; next++) {
        char c = *next;
        if (c == ' ' || c == ':' || c == '\0') {
            word[length] = '\0';
            length = 0;
            if (++wordsEnded == 4 || c == '\0')
                return;
        } else if (length < sizeof(word) - 1) {
            word[length++] = c;
        }
    }
}

void Marvane::detectOSXVersion()
{
    IORegistryEntry *root = IORegistryEntry::getRegistryRoot();
    if (!root) {
        IOLog(kLogRegistryRootMissing, getName());
        return;
    }
    OSString *buildVersion = OSDynamicCast(OSString, root->getProperty("IOKitBuildVersion"));
    if (!buildVersion) {
        IOLog(kLogBuildVersionMissing, getName());
        return;
    }

    char release[8];
    kernelReleaseWord(buildVersion->getCStringNoCopy(), release);
    bool olderThanIOPP = strncmp(release, kFirstIOPPRelease, strlen(release)) < 0;
    snprintf(pciBridgeClass, sizeof(pciBridgeClass), "%s", olderThanIOPP ? "IOPCI2PCIBridge" : "IOPP");
}

bool Marvane::FindGPUDeviceEntry()
{
    isNvidiaGpu = false;
    for (const char *integratedGpu : kIntegratedGpuPaths) {
        snprintf(gpuPath, sizeof(gpuPath), "%s", integratedGpu);
        snprintf(displayPath, sizeof(displayPath), kIntegratedDisplayTemplate, gpuPath);
        if (FindDisplayEntry())
            return true;
    }

    isNvidiaGpu = true;
    for (const char *bridge : kPciBridges) {
        snprintf(pciBridgeName, sizeof(pciBridgeName), "%s", bridge);
        for (const char *discreteGpu : kDiscreteGpuTemplates) {
            snprintf(nvidiaGpuPath, sizeof(nvidiaGpuPath), discreteGpu, pciBridgeName, pciBridgeClass);
            snprintf(nvidiaDisplayPath, sizeof(nvidiaDisplayPath), kDiscreteDisplayTemplate, nvidiaGpuPath);
            snprintf(nvidiaBacklightPath, sizeof(nvidiaBacklightPath), kDiscreteBacklightTemplate, nvidiaGpuPath);
            if (FindDisplayEntry())
                return true;
        }
    }
    return false;
}

bool Marvane::FindDisplayEntry()
{
    IORegistryEntry *gpu = IORegistryEntry::fromPath(isNvidiaGpu ? nvidiaGpuPath : gpuPath);
    if (!gpu)
        return false;
    // The GPU entry only shows that the GPU is there; the display paths are looked up whole.
    gpu->release();

    if (!isNvidiaGpu) {
        displayEntry = IORegistryEntry::fromPath(displayPath);
        if (displayEntry)
            return true;
        IOLog(kLogIntelBacklightMissing, getName(), gpuPath);
        return false;
    }

    displayEntry = IORegistryEntry::fromPath(nvidiaDisplayPath);
    if (!displayEntry)
        displayEntry = IORegistryEntry::fromPath(nvidiaBacklightPath);
    if (displayEntry)
        return true;
    IOLog(kLogNvidiaBacklightMissing, getName(), nvidiaGpuPath);
    return false;
}
