#pragma once
// One simulated boot: a notebook made from a profile, the driver loaded on it when a command
// needs it, every event printed to the transcript, and at the end the notebook left to finish
// and the driver unloaded with a count of what it left alive.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcQuery.h"
#include "sim/machine/Notebook.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/profiles/Profile.h"
#include "sim/text/SourceError.h"
#include "sim/scenario/Transcript.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Key;
struct Step;

// Why a command cannot be carried out now; the runner adds the command's place.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The notebook's own tables broke down (their interpreter died or stopped answering): no
// later command can run on them, so the script stops there.
struct FirmwareStopped : SourceError {
    using SourceError::SourceError;
};

struct RunOptions {
    Profile profile;
    std::vector<std::pair<std::string, PreferenceValue>> preferences;  // --pref KEY=VALUE, in order
    bool traceAcpi = false;
    bool traceEc = false;
    std::string firmware{};  // --firmware DUMP: the notebook's own tables in place of the modelled methods
    std::string patch{};     // --patch DIR: those tables with the ACPI patch in DIR installed
    MacosVersion macos = kNewestMacos;  // --macos VERSION: what the OS passes on of the keyboard's events
    OsiAnswers osi = OsiAnswers::MacOs;  // --osi darwin|windows: what the tables' _OSI calls answer
};

// Exit statuses of the simulator.
enum ExitStatus { kExitDone = 0, kExitExpectFailed = 1, kExitUsage = 2, kExitObjectsAlive = 3 };

class Runner {
public:
    // Throws SourceError for a preference of the profile or of --pref that the driver's
    // personality does not have, and FirmwareError for tables that cannot be loaded.
    Runner(const RunOptions &options, Transcript &transcript, std::ostream &errors);
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Carries one command out; throws SourceError for one that cannot be done now, and
    // FirmwareStopped once the notebook's own tables have broken down.
    void run(const Step &step);
    // Lets the notebook run until no timer is pending, unloads the driver and answers the exit
    // status: objects left alive, else a failed expect, else done; usage when the tables'
    // interpreter broke down. The transcript ends there: a timeline is drawn then.
    int finish();

    // What the commands do.
    Notebook &notebook() { return *notebook_; }
    // Whether the notebook runs its own tables (--firmware).
    bool ownTables() const { return tables_ != nullptr; }
    // What the notebook does for keys pressed together (see sim::pressKeys()), told in sim
    // lines; on its own tables the queries are probed the first time.
    void pressKeys(const std::vector<const Key *> &keys);
    void load();
    void unload();
    bool loaded() const { return notebook_->loaded(); }
    // Throw CommandError unless the driver is (or is not) loaded.
    void requireLoaded(bool loaded) const;
    void requireNotLoadedForPreferences() const;
    void setPreference(const std::string &key, const PreferenceValue &value);
    // The panel: a value (the display present and whole again), or no display entry at all
    // (neither value nor fault), or display parameters broken by the fault.
    void setPanel(std::optional<unsigned> value, ParametersFault fault = ParametersFault::None);
    void note(const std::string &text) { transcript_.print("sim", text); }
    // The notebook's state, as sim lines, without asking the driver.
    void show();
    void expect(const std::string &channel, const std::string &text);

private:
    void applyProfile(const Profile &profile);
    void watch(const RunOptions &options);
    void reportEcFaults();
    // A change of the registry by the simulator, kept out of the driver's leak count.
    void changeMachine(const std::function<void(Machine &)> &change);

    Transcript &transcript_;
    std::ostream &errors_;
    std::optional<PatchedTables> patched_;      // the tables that tables_ runs, with --patch
    std::unique_ptr<AcpiExecFirmware> tables_;  // outlives the notebook on it
    std::optional<EcQueryFinding> queries_;  // the tables' EC queries, probed when first needed
    std::unique_ptr<Notebook> notebook_;
    const Step *current_ = nullptr;
    bool unloadedOnce_ = false;
    bool expectFailed_ = false;
    bool objectsLeft_ = false;
    bool firmwareFailureTold_ = false;
    size_t ecFaultsSeen_ = 0;
    std::set<std::string> droppedKeys_;  // each said once, the first time the OS drops it
    std::vector<Gpu> layout_;    // the profile's, to bring displays back after `display absent`
    long machineObjects_ = 0;    // objects the simulator's registry changes made since the load
};

} // namespace sim
