#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrova::tamberlin::test
{

// Sets an environment variable for the life of the object and puts back what was there.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : variable(name)
    {
        if (const auto* old = std::getenv(name))
            previous = std::string(old);
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous)
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }

    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* variable;
    std::optional<std::string> previous;
};

} // namespace kestrova::tamberlin::test
