// The simulator's own speed and memory: hotkey notifications a second on the `bare` notebook
// beside their floor (what the modelled firmware alone takes for the calls one notification
// makes), hand-overs between deterministic contexts a second, and the peak memory of
// marvane-sim itself at two lengths of run, which should hardly differ.
#include "sim/profiles/Profile.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/Runner.h"

#include <host/Contexts.h>

#include <IOKit/IOLib.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const char *const kTime = "/usr/bin/time";

double nanosSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The firmware calls one notification made, made again straight on the firmware, `times` over;
// nanoseconds for one notification's worth.
double firmwareNanos(sim::FirmwareTrace &firmware, const std::vector<sim::AcpiCall> &calls, int times)
{
    uint64_t result = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < times; ++i)
        for (const sim::AcpiCall &call : calls) {
            if (call.kind == sim::AcpiCall::Kind::Validate)
                benchmark::DoNotOptimize(firmware.hasObject(call.name));
            else
                benchmark::DoNotOptimize(firmware.evaluate(call.name, call.args, result));
        }
    return nanosSince(start) / times;
}

// `press radio` as the simulator runs it, transcript and all (to /dev/null): the event word,
// both radio states and both switches. Counters: the firmware calls of one notification, their
// floor in nanoseconds, and how many floors one notification takes.
void PressRadio(benchmark::State &state)
{
    std::ofstream discard("/dev/null");
    std::ostringstream errors;
    sim::Transcript transcript(discard, sim::TranscriptFormat::Text);
    sim::Runner runner({sim::loadProfile("bare"), {}, false, false}, transcript, errors);
    sim::Step press = *sim::parseStep("press radio", {"bench", 1});
    runner.run(press);  // loads the driver

    sim::FirmwareTrace &firmware = runner.notebook().trace;
    firmware.setRecording(true);
    runner.run(press);
    std::vector<sim::AcpiCall> calls = firmware.calls();
    firmware.setRecording(false);
    firmware.clear();

    Clock::time_point start = Clock::now();
    for (auto _ : state)
        runner.run(press);
    double perNotification = nanosSince(start) / static_cast<double>(state.iterations());
    runner.finish();

    double floor = firmwareNanos(firmware, calls, 20000);
    state.SetItemsProcessed(state.iterations());
    state.counters["firmware_calls"] = static_cast<double>(calls.size());
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = perNotification / floor;
}

// The driving caller and a work queue take turns: each sleeps 1 µs and the other, due as early,
// runs. Items are hand-overs.
void ContextSwitch(benchmark::State &state)
{
    host::resetContexts();
    bool stop = false;
    {
        host::WorkQueue other("other");
        other.post([&] {
            while (!stop)
                IODelay(1);
        });
        host::advance(0);  // the queue starts and gives way
        for (auto _ : state)
            IODelay(1);
        stop = true;
        host::runUntilIdle();
    }
    state.SetItemsProcessed(2 * state.iterations());
}

// marvane-sim on a script of `load` and N lines of `press radio`, --profile bare, as a user
// runs it: its peak resident memory, as GNU time reports it, and its presses a second. (The
// kernel counts a child's peak from the address space it was started from: a child of this
// process, grown by the other benchmarks, would report this process's peak.)
void PeakMemory(benchmark::State &state)
{
    const long presses = state.range(0);
    std::filesystem::path base = std::filesystem::temp_directory_path() / ("marvane-bench-" + std::to_string(getpid()));
    std::string script = base.string() + ".scenario", figures = base.string() + ".time";
    {
        std::ofstream out(script);
        out << "load\n";
        for (long i = 0; i < presses; ++i)
            out << "press radio\n";
    }
    const char *args[] = {kTime, "-f", "%M", "-o", figures.c_str(), MARVANE_SIM_PATH, script.c_str(),
                          "--profile", "bare", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        int status = -1;
        double peakKb = 0;
        Clock::time_point start = Clock::now();
        if (posix_spawn(&child, kTime, &actions, nullptr, const_cast<char **>(args), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            !(std::ifstream(figures) >> peakKb)) {
            state.SkipWithError("marvane-sim did not run the script under /usr/bin/time (Debian's time)");
            break;
        }
        state.counters["peak_MB"] = peakKb / 1024;
        state.counters["presses_per_s"] = static_cast<double>(presses) / (nanosSince(start) / 1e9);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(script);
    std::filesystem::remove(figures);
}

} // namespace

BENCHMARK(PressRadio)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ContextSwitch)->UseRealTime();
BENCHMARK(PeakMemory)->Arg(20000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
