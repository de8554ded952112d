// Reading a profile of many keys: the time must grow with their number, not with its square
// (the reported complexity should be O(N)).
#include "sim/profiles/Profile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// N preferences (in no order by name) and N status commands.
std::string manyKeys(long count)
{
    std::string text = "[preferences]\n";
    for (long i = 0; i < count; ++i)
        text += "Key" + std::to_string(i * 7919 % count) + " = " + std::to_string(i) + "\n";
    text += "[ec]\nstatus-commands = [\n";
    for (long i = 0; i < count; ++i)
        text += "  { register = 1, command = 2, status = 3, set = 4 },\n";
    return text + "]\n";
}

void ParseProfileOfManyKeys(benchmark::State &state)
{
    std::string text = manyKeys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(sim::parseProfile(text, "many.toml"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ParseProfileOfManyKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

} // namespace
