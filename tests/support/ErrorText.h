#pragma once

#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test
{

// The user sentence of the std::runtime_error a call throws, or "(no error)".
template <typename Call> std::string errorOf(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "(no error)";
}

} // namespace kestrova::tamberlin::test
