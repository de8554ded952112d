#include "sim/acpica/AmlBranches.h"

#include "sim/acpica/AmlNames.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

// Whether the keyword `word` stands at `at` as a word of its own.
bool keywordAt(const std::string &code, size_t at, const std::string &word) {
    return code.compare(at, word.size(), word) == 0 && (at == 0 || !wordChar(code[at - 1])) &&
           (at + word.size() == code.size() || !wordChar(code[at + word.size()]));
}

// The brace-enclosed block after `from`: its body, and where it ends (just after its '}').
std::optional<std::pair<std::string, size_t>> blockAfter(const std::string &code, size_t from) {
    size_t open = code.find('{', from);
    size_t close = open == std::string::npos ? open : closingBracket(code, open);
    if (close == std::string::npos)
        return std::nullopt;
    return std::pair{code.substr(open + 1, close - open - 1), close + 1};
}

// The branch whose keyword ends at `from`: "(CONDITION) { BODY }", or with no condition "{ BODY }".
std::optional<size_t> readBranch(const std::string &code, size_t from, bool conditioned, IfChain &chain) {
    std::string condition;
    if (conditioned) {
        size_t open = code.find('(', from);
        size_t close = open == std::string::npos ? open : closingBracket(code, open);
        if (close == std::string::npos)
            return std::nullopt;
        condition = code.substr(open + 1, close - open - 1);
        from = close + 1;
    }
    std::optional<std::pair<std::string, size_t>> block = blockAfter(code, from);
    if (!block)
        return std::nullopt;
    chain.branches.push_back({condition, block->first});
    return block->second;
}

std::optional<IfChain> chainAt(const std::string &code, size_t at) {
    IfChain chain;
    chain.begin = at;
    std::optional<size_t> end = readBranch(code, at + 2, true, chain);
    while (end) {
        chain.end = *end;
        size_t next = code.find_first_not_of(" \t\n", *end);
        if (next == std::string::npos)
            break;
        if (keywordAt(code, next, "ElseIf"))
            end = readBranch(code, next + 6, true, chain);
        else if (keywordAt(code, next, "Else"))
            end = readBranch(code, next + 4, false, chain);
        else
            break;
        if (chain.branches.back().condition.empty()) {
            chain.end = end.value_or(chain.end);
            break;
        }
    }
    if (chain.branches.empty())
        return std::nullopt;
    return chain;
}

// The first branch that does the thing, if one does.
std::optional<size_t> branchDoing(const IfChain &chain, const Holds &thing) {
    for (size_t i = 0; i < chain.branches.size(); ++i)
        if (thing(chain.branches[i].body))
            return i;
    return std::nullopt;
}

} // namespace

std::vector<IfChain> ifChains(const std::string &code) {
    std::vector<IfChain> chains;
    for (size_t at = code.find("If"); at != std::string::npos; at = code.find("If", at + 2))
        if (keywordAt(code, at, "If"))
            if (std::optional<IfChain> chain = chainAt(code, at))
                chains.push_back(std::move(*chain));
    return chains;
}

std::vector<std::string> conditionsChoosing(const std::string &code, const Holds &first, const Holds &second) {
    std::vector<IfChain> chains = ifChains(code);
    const IfChain *choosing = nullptr;
    size_t upTo = 0;
    auto narrower = [&](const IfChain &chain, size_t branch) {
        if (!choosing || chain.end - chain.begin < choosing->end - choosing->begin) {
            choosing = &chain;
            upTo = branch;
        }
    };
    for (const IfChain &chain : chains) {
        std::optional<size_t> one = branchDoing(chain, first), other = branchDoing(chain, second);
        if (one && other && *one != *other)
            narrower(chain, std::max(*one, *other));
    }
    if (!choosing)
        for (const IfChain &chain : chains) {
            std::optional<size_t> one = branchDoing(chain, first), other = branchDoing(chain, second);
            if (one.has_value() == other.has_value() || chain.branches.back().condition.empty())
                continue;
            std::string around = code.substr(0, chain.begin) + "\n" + code.substr(chain.end);
            if ((one ? second : first)(around))
                narrower(chain, one ? *one : *other);
        }
    std::vector<std::string> conditions;
    if (choosing)
        for (size_t i = 0; i <= upTo; ++i)
            if (!choosing->branches[i].condition.empty())
                conditions.push_back(choosing->branches[i].condition);
    return conditions;
}

} // namespace sim
