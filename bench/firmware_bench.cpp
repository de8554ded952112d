// The driver on a real notebook's firmware (its AML under acpiexec) against the modelled
// firmware: evaluations per second, one boot, one hotkey. Each benchmark runs on the model
// ("modelled") and on each dump; a dump that is absent is reported as skipped. Times are wall
// times: on real firmware most of the work is acpiexec's, in another process.
#include "Marvane.h"
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/machine/Notebook.h"

#include <host/Contexts.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

const std::filesystem::path kFirmwareDir = MARVANE_FIRMWARE_DIR;
// No dump: the modelled firmware.
const std::string kModelled;
const std::string kIdeapad330 = "ideapad-330-15ikb.acpidump";
const std::string kZ580 = "ideapad-z580.acpidump";

// One interpreter per dump, started outside the timed loops (LoadTables times the start).
sim::AcpiExecFirmware *tablesOf(const std::string &dump, benchmark::State &state) {
    static std::map<std::string, std::unique_ptr<sim::AcpiExecFirmware>> all;
    if (!std::filesystem::exists(kFirmwareDir / dump)) {
        state.SkipWithError(("no firmware dump at " + (kFirmwareDir / dump).string()).c_str());
        return nullptr;
    }
    auto &tables = all[dump];
    if (!tables)
        tables = std::make_unique<sim::AcpiExecFirmware>(kFirmwareDir / dump);
    return tables.get();
}

// A notebook on the dump's tables or on the model; null (the benchmark skipped) without the dump.
std::unique_ptr<sim::Notebook> notebookFor(const std::string &dump, benchmark::State &state) {
    if (dump == kModelled)
        return std::make_unique<sim::Notebook>();
    sim::AcpiExecFirmware *tables = tablesOf(dump, state);
    return tables ? std::make_unique<sim::Notebook>(*tables) : nullptr;
}

// GBMD, which both dumps and the model have: one method run, no EC transaction.
void Evaluation(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump, state);
    if (!notebook)
        return;
    uint64_t mode = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(notebook->trace.evaluate("GBMD", {}, mode));
    state.SetItemsProcessed(state.iterations());
}

// Loading the driver (start with its boot-time settings) and unloading it.
void Boot(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump, state);
    if (!notebook)
        return;
    for (auto _ : state) {
        notebook->load();
        host::runUntilIdle();
        notebook->unload();
    }
}

// The radio key: the event word, both radio states and both radio switches, six EC transactions.
void Hotkey(benchmark::State &state, const std::string &dump) {
    std::unique_ptr<sim::Notebook> notebook = notebookFor(dump, state);
    if (!notebook)
        return;
    notebook->load();
    for (auto _ : state) {
        notebook->ec.raiseEvents(0x2000);
        notebook->notify(0x80);
        host::runUntilIdle();
    }
    notebook->unload();
}

// Starting acpiexec on the dump's tables and finding the device, its mailbox and its EC.
void LoadTables(benchmark::State &state, const std::string &dump) {
    if (!std::filesystem::exists(kFirmwareDir / dump)) {
        state.SkipWithError(("no firmware dump at " + (kFirmwareDir / dump).string()).c_str());
        return;
    }
    for (auto _ : state)
        sim::AcpiExecFirmware tables(kFirmwareDir / dump);
}

} // namespace

BENCHMARK_CAPTURE(Evaluation, modelled, kModelled)->UseRealTime();
BENCHMARK_CAPTURE(Evaluation, ideapad330, kIdeapad330)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Evaluation, z580, kZ580)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Boot, modelled, kModelled)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Boot, ideapad330, kIdeapad330)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Boot, z580, kZ580)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Hotkey, modelled, kModelled)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Hotkey, ideapad330, kIdeapad330)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Hotkey, z580, kZ580)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LoadTables, ideapad330, kIdeapad330)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LoadTables, z580, kZ580)->Unit(benchmark::kMillisecond)->UseRealTime();
