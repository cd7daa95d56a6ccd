#pragma once

// A small JavaScript (ECMAScript 5.1) engine: one fresh interpreter per object, so nothing a
// script leaves behind survives into another conversion. Every failure, including an Error
// thrown by a script, becomes a std::runtime_error carrying the script's own message.
//
// The engine has no execution time-out: the scripts run here must bound their own loops by
// the data they are given. Its memory is capped, so a runaway allocation fails as an error.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct duk_hthread;

namespace kestrova::tamberlin
{

class ScriptEngine
{
public:
    static constexpr std::size_t memoryLimit = std::size_t{256} << 20;

    ScriptEngine();
    ~ScriptEngine();

    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Runs a program as global code; `name` appears in the engine's own error positions.
    void execute(std::string_view source, std::string_view name);

    // Evaluates an expression and returns its value as JSON would carry it: numbers, strings,
    // booleans, arrays and objects (own enumerable properties, in order); undefined, null,
    // functions and numbers that are not finite become a void var.
    juce::var evaluate(std::string_view expression);

    // The same, as the JSON text of the value ("null" where JSON has no value).
    std::string evaluateJson(std::string_view expression);

    // The allocation account of one interpreter (defined in the source file).
    struct Memory;

private:
    [[noreturn]] void throwTopError();

    std::unique_ptr<Memory> memory;
    duk_hthread* context = nullptr;
};

} // namespace kestrova::tamberlin
