#pragma once
// An environment variable set for a scope and put back as it was after, however the scope ends
// (a failed ASSERT returns early), so that no later test runs with it.
#include <cstdlib>
#include <optional>
#include <string>

class ScopedVariable {
public:
    ScopedVariable(const std::string &name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name.c_str()))
            saved_ = old;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() { saved_ ? setenv(name_.c_str(), saved_->c_str(), 1) : unsetenv(name_.c_str()); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};
