#pragma once
// A regular expression for the tests, in std::regex's ECMAScript syntax. std::regex is compiled
// here once: its templates cost every file that instantiates them seconds to compile.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class Pattern {
public:
    explicit Pattern(const char *expression);
    ~Pattern();
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // Whether the whole text matches.
    bool matches(const std::string &text) const;
    // A group of the whole text's match, or nothing when the text does not match.
    std::optional<std::string> matchGroup(const std::string &text, int group = 1) const;
    // A group of every match in the text, in order.
    std::vector<std::string> searchAll(const std::string &text, int group = 1) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace testsupport
