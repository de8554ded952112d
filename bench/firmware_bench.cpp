// The driver on real notebooks' firmware (their AML under acpiexec, tests/firmware) against the
// modelled firmware: evaluations per second, one boot, one hotkey, and what a notebook's owner
// waits for: `inspect` of the dump, then a boot, the radio key and the diagnostic dump on its
// tables. Times are wall times: on real firmware most of the work is acpiexec's, in another
// process.
#include "Marvane.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/machine/Notebook.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"
#include "sim/scenario/OwnTables.h"

#include <host/Contexts.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kFirmwareDir = MARVANE_FIRMWARE_DIR;
// No dump: the modelled firmware.
const std::string kModelled;
const char *const kDumps[] = {"ideapad-330-15ikb",   "ideapad-z580", "ideapad-330s-14ikb", "lenovo-g50-45",
                              "legion-5-pro-16ach6", "lenovo-b570e", "ideapad-3-17iil05",  "legion-y540-15irh",
                              "yoga-slim-7-14apu8"};

std::filesystem::path dumpPath(const std::string &dump) { return kFirmwareDir / (dump + ".acpidump"); }

// One interpreter per dump, started outside the timed loops.
sim::AcpiExecFirmware &tablesOf(const std::string &dump) {
    static std::map<std::string, std::unique_ptr<sim::AcpiExecFirmware>> all;
    auto &tables = all[dump];
    if (!tables)
        tables = std::make_unique<sim::AcpiExecFirmware>(dumpPath(dump));
    return *tables;
}

std::unique_ptr<sim::Notebook> notebookFor(const std::string &dump) {
    if (dump == kModelled)
        return std::make_unique<sim::Notebook>();
    return sim::notebookOnTables(tablesOf(dump));
}

// GBMD, which every dump and the model have: one method run, no EC transaction.
void Evaluation(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump);
    uint64_t mode = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(notebook->trace.evaluate("GBMD", {}, mode));
    state.SetItemsProcessed(state.iterations());
}

// Loading the driver (start with its boot-time settings) and unloading it.
void Boot(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump);
    for (auto _ : state) {
        notebook->load();
        host::runUntilIdle();
        notebook->unload();
    }
}

// The radio key: the event word, both radio states and both radio switches, six EC transactions.
void pressRadio(sim::Notebook &notebook) {
    notebook.ec.raiseEvents(0x2000);
    notebook.notify(0x80);
    host::runUntilIdle();
}

void Hotkey(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump);
    notebook->load();
    for (auto _ : state)
        pressRadio(*notebook);
    notebook->unload();
}

// What the owner waits for, as the owner runs it: `marvane-sim inspect DUMP`, then a boot, the
// radio key and the diagnostic dump on its tables (`load`, `press radio`, `dump`), each
// command a process of its own with its own two acpiexecs (the notebook's and the EC query
// probe's twin, loading side by side). The goal is at most a second a dump.
void OwnerRun(benchmark::State &state, const std::string &dump) {
    sim::TempFolder folder;
    std::filesystem::path script = folder.path() / "owner.scenario";
    std::ofstream(script) << "load\npress radio\ndump\n";
    const std::vector<std::vector<std::string>> commands{
        {MARVANE_SIM_PATH, "inspect", dumpPath(dump).string()},
        {MARVANE_SIM_PATH, "--firmware", dumpPath(dump).string(), script.string()}};
    for (auto _ : state) {
        for (const auto &command : commands) {
            sim::ToolRun run = sim::runTool(command, folder.path(), std::chrono::seconds(60));
            if (run.exitCode != 0) {
                state.SkipWithError(("marvane-sim " + command[1] + " exited " + std::to_string(run.exitCode) + ": " +
                                     run.output.substr(0, 300)).c_str());
                return;
            }
        }
    }
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Evaluation/modelled", Evaluation, kModelled)->UseRealTime();
    benchmark::RegisterBenchmark("Boot/modelled", Boot, kModelled)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("Hotkey/modelled", Hotkey, kModelled)->Unit(benchmark::kMicrosecond)->UseRealTime();
    for (const char *dump : kDumps) {
        std::string name = dump;
        benchmark::RegisterBenchmark(("Evaluation/" + name).c_str(), Evaluation, name)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Boot/" + name).c_str(), Boot, name)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Hotkey/" + name).c_str(), Hotkey, name)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("OwnerRun/" + name).c_str(), OwnerRun, name)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    return true;
}();

} // namespace
