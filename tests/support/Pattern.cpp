/*
 * Compiles the expression once, at construction, and runs every query against that stored regex.
 */
#include "Pattern.h"

#include <regex>

namespace testsupport {

struct Pattern::Compiled {
    std::regex regex;
};

Pattern::Pattern(const char *expression) : compiled_(new Compiled{std::regex(expression)}) {}

// Defined where Compiled is complete, since unique_ptr must delete it.
Pattern::~Pattern() = default;

bool Pattern::matches(const std::string &text) const
{
    return std::regex_match(text, compiled_->regex);
}

std::optional<std::string> Pattern::matchGroup(const std::string &text, int group) const
{
    std::smatch match;
    if (!std::regex_match(text, match, compiled_->regex))
        return std::nullopt;
    // A group that took no part gives an empty string, not nullopt.
    return match[group].str();
}

std::vector<std::string> Pattern::searchAll(const std::string &text, int group) const
{
    std::vector<std::string> found;
    // Matches never overlap: "aa" is found once in "aaa".
    for (std::sregex_iterator it(text.begin(), text.end(), compiled_->regex), end; it != end; ++it)
        found.push_back((*it)[group].str());
    return found;
}

} // namespace testsupport
