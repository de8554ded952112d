#include "sim/scenario/Script.h"

#include "sim/scenario/ScriptLine.h"

#include <istream>
#include <unordered_map>

namespace sim {

Script::Script(std::istream &in, std::string file) : file_(std::move(file))
{
    std::unordered_map<std::string, uint32_t> seen;
    std::string text;
    for (int number = 1; readScriptLine(in, text, {file_, number}); ++number) {
        auto [place, first] = seen.try_emplace(text, static_cast<uint32_t>(texts_.size()));
        // A line reads the same wherever it stands: the first of its kind is checked for all.
        if (first) {
            parseStep(text, {file_, number});
            texts_.push_back(text);
        }
        lines_.push_back(place->second);
    }
    lines_.shrink_to_fit();
}

void Script::forEachStep(const std::function<void(const Step &)> &run) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (std::optional<Step> step = parseStep(texts_[lines_[i]], {file_, static_cast<int>(i + 1)}))
            run(*step);
}

} // namespace sim
