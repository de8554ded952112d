#pragma once
// The names in a method's body as acpiexec disassembles it, and the forms acpiexec prints a
// path in.
#include <string>
#include <vector>

namespace sim {

// A character of an ASL word: a name's, or a keyword's.
inline bool wordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The body without its comments and string literals, which name nothing of the AML's own.
std::string codeOf(const std::string &body);
// The names of the namespace in `text`: segments of capitals, digits and '_' of up to four
// characters, joined by dots, maybe rooted with '\' (ASL's own words are written in mixed
// case); a name's '^' prefixes are left out.
std::vector<std::string> namesIn(const std::string &text);
// Where the bracket that closes the one at `open` ('(' or '{') stands, or npos.
size_t closingBracket(const std::string &text, size_t open);
// The text without the blanks around it.
std::string trimmed(const std::string &text);
// A Store statement of a body in ASL 1.0, "Store (SOURCE, DESTINATION)", and where it stands.
struct StoreStatement {
    size_t at = 0;
    std::string source;
    std::string destination;
};
std::vector<StoreStatement> storesIn(const std::string &code);
// Padding is not part of a name: "\_SB_.EC0_" and "\_SB.EC0" are one object.
std::string unpadded(const std::string &path);
// "EC0" for "\_SB.EC0".
std::string lastSegment(const std::string &path);
// Whether `name`, written in the method at `from`, may be the object at `candidate` (a full
// path), as AML resolves names: a rooted name is its path, one with carets a path above the
// method, a name of one segment an object of that segment in a scope that encloses the method
// (of several, the innermost is the one), and another relative name a path that ends in it
// (the carets that namesIn leaves out may have stood before it).
bool mayResolveTo(const std::string &candidate, const std::string &name, const std::string &from);

} // namespace sim
