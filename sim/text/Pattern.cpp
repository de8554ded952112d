/*
 * Runs std::regex and copies each result into a Match that owns its strings, so a Match stays
 * valid after the searched text is gone. The expression is compiled once, in the constructor,
 * which throws std::regex_error if it is malformed.
 */
#include "sim/text/Pattern.h"

#include <regex>

namespace sim {

struct Pattern::Compiled {
    std::regex expression;
};

namespace {

Match found(const std::smatch &result) {
    Match match;
    // Both vectors grow together, so one index serves both; took tells a group that matched
    // nothing from one that took no part.
    for (const auto &group : result) {
        match.groups.push_back(group.str());
        match.took.push_back(group.matched);
    }
    return match;
}

} // namespace

Pattern::Pattern(const char *expression) : compiled_(std::make_unique<Compiled>(Compiled{std::regex(expression)})) {}

// The default destructor must stand where Compiled is complete.
Pattern::~Pattern() = default;

Match Pattern::search(const std::string &text) const {
    std::smatch result;
    return std::regex_search(text, result, compiled_->expression) ? found(result) : Match();
}

Match Pattern::match(const std::string &text) const {
    std::smatch result;
    return std::regex_match(text, result, compiled_->expression) ? found(result) : Match();
}

std::vector<Match> Pattern::searchAll(const std::string &text) const {
    std::vector<Match> matches;
    for (std::sregex_iterator it(text.begin(), text.end(), compiled_->expression), end; it != end; ++it)
        matches.push_back(found(*it));
    return matches;
}

std::string Pattern::replaceAll(const std::string &text, const std::string &with) const {
    return std::regex_replace(text, compiled_->expression, with);
}

} // namespace sim
