#pragma once
// The If statements of a method's body as acpiexec disassembles it, and which of their
// conditions choose between two things the body does.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// One branch of an If statement: the If's, an ElseIf's, or the Else's (no condition).
struct Branch {
    std::string condition;
    std::string body;
};

// An If with the ElseIf and Else branches that follow it, and where it stands in the code.
struct IfChain {
    std::vector<Branch> branches;
    size_t begin = 0;
    size_t end = 0;  // just after its last branch's closing brace
};

// Every If statement of `code` (a body without comments, see codeOf), the nested ones too.
std::vector<IfChain> ifChains(const std::string &code);

// Whether a piece of the body does a thing (say, sends the display a step up).
using Holds = std::function<bool(const std::string &code)>;

// The conditions that choose between doing `first` and doing `second`: of the innermost If
// whose branches do one and the other, its conditions up to the later of the two branches
// (an ElseIf runs only where the conditions before it failed); else of the innermost If
// without Else whose branches do one while the code around it does the other, its conditions
// up to that branch. None where no If chooses between them.
std::vector<std::string> conditionsChoosing(const std::string &code, const Holds &first, const Holds &second);

} // namespace sim
