#pragma once
// A list as the simulator's messages name one: "series0, series1, bare".
#include <string>
#include <string_view>

namespace sim {

// The items (strings, or C strings) one after another, with `separator` between each two.
template <class Items>
std::string joined(const Items &items, std::string_view separator)
{
    std::string text;
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            text += separator;
        text += item;
        first = false;
    }
    return text;
}

} // namespace sim
