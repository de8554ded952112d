#pragma once
// A regular expression in std::regex's ECMAScript syntax, compiled in one place: std::regex's
// templates cost every file that instantiates them many seconds to compile, in every build.
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What one match found: group 0 is the whole match. Empty (false) when nothing matched.
struct Match {
    std::vector<std::string> groups;  // a group that took no part in the match is empty
    std::vector<bool> took;           // whether each group took part

    explicit operator bool() const { return !groups.empty(); }
    const std::string &operator[](size_t group) const { return groups.at(group); }
    bool matched(size_t group) const { return took.at(group); }
};

class Pattern {
public:
    explicit Pattern(const char *expression);
    ~Pattern();
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // The first match in the text.
    Match search(const std::string &text) const;
    // The whole text as one match.
    Match match(const std::string &text) const;
    // Every match in the text, in order.
    std::vector<Match> searchAll(const std::string &text) const;
    // The text with every match replaced by `with` ($1 and the like stand for its groups).
    std::string replaceAll(const std::string &text, const std::string &with) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace sim
