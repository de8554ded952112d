#pragma once
// ACPI namespace paths as acpiexec prints them ("\_SB.PCI0.LPCB"), and how AML resolves a name
// from a scope upward.
#include <string>

namespace sim {

// "\_SB.PCI0" for "\_SB.PCI0.LPCB", "\" for "\_SB".
inline std::string parentOf(const std::string &path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? "\\" : path.substr(0, dot);
}

inline std::string child(const std::string &scope, const std::string &name) {
    return scope == "\\" ? scope + name : scope + "." + name;
}

// True when scope is the path itself or one of its ancestors.
inline bool encloses(const std::string &scope, const std::string &path) {
    return scope == "\\" || path == scope || path.compare(0, scope.size() + 1, scope + ".") == 0;
}

} // namespace sim
