#pragma once
// Loading the kernel extension as the kernel does: its Info.plist, its start and stop hooks,
// and its personalities in the catalogue, so that publishing a device creates the driver.
#include <mach/kmod.h>

#include <stdexcept>
#include <string>

class OSDictionary;
class OSObject;

namespace host {

struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Module {
public:
    // Reads and checks Info.plist; throws ModuleError naming the file and what is wrong.
    Module(const std::string &infoPlistPath, kmod_info_t &identity);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const std::string &bundleIdentifier() const { return bundleIdentifier_; }
    const std::string &bundleVersion() const { return bundleVersion_; }
    // A personality by its key in IOKitPersonalities, or null; borrowed. Changes made
    // before load() are what matching sees.
    OSDictionary *personality(const std::string &name) const;

    // Runs the start hook and puts the personalities into the catalogue.
    void load();
    // Terminates every service created by matching, takes the personalities back and runs
    // the stop hook.
    void unload();
    bool loaded() const { return loaded_; }

private:
    std::string path_;
    kmod_info_t &identity_;
    std::string bundleIdentifier_;
    std::string bundleVersion_;
    OSDictionary *personalities_ = nullptr;
    bool loaded_ = false;
};

// The plist value as a kernel object (dictionary, array, string, number, boolean, data);
// returned with a reference, or null for a type the kernel has no object for.
OSObject *objectFromPlistXml(const std::string &xml);

} // namespace host
