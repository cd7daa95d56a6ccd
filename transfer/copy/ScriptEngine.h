#pragma once

// A small JavaScript (ECMAScript 5.1) engine. Every failure, including an Error thrown by a
// script, becomes a std::runtime_error carrying the script's own message.
//
// An engine can be used for one conversion after another: `reset` gives each use a fresh global
// environment with fresh built-ins, so nothing a script left behind (globals, changed built-ins,
// a half-finished run) survives into the next use, and it runs the preloaded programs again
// from their compiled form instead of parsing their text. An engine belongs to one thread at a
// time.
//
// The engine has no execution time-out: the scripts run here must bound their own loops by
// the data they are given. Its memory is capped, so a runaway allocation fails as an error.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

    // Compiles a program once, runs it now and again after every `reset`.
    void preload(std::string_view source, std::string_view name);

    // Gives scripts, now and after every reset, the global object `SevenBit`: native forms of
    // the byte loops of a 7-bit SysEx codec (clean, unpack and pack; see the source file), for
    // scripts that use them where present and run their own loops otherwise. Call it before
    // preloading the programs that look for it.
    void offerSevenBit();

    // Drops the global environment and everything scripts built in it, and starts a fresh one
    // in which the preloaded programs have run, in the order they were preloaded.
    void reset();

    // Evaluates an expression and returns its value as JSON would carry it: numbers, strings,
    // booleans, arrays and objects (own enumerable properties, in order); undefined, null,
    // functions and numbers that are not finite become a void var.
    juce::var evaluate(std::string_view expression);

    // The same, as the JSON text of the value ("null" where JSON has no value).
    std::string evaluateJson(std::string_view expression);

    // A value handed to a script without script text: a number, a truth value, or the script
    // literal of any other value, evaluated on its own.
    struct Value
    {
        enum class Kind
        {
            number,
            truth,
            literal
        };
        Kind kind = Kind::literal;
        double number = 0.0;
        std::string literal = "null";
    };

    // Objects that all have the same named fields: the values of the first object in field
    // order, then those of the second, and so on.
    struct Records
    {
        std::vector<std::string> fields;
        std::vector<Value> values;
    };

    // Evaluates an expression that gives a function and returns, as `evaluate` would, what that
    // function returns for its arguments: a fresh array holding `bytes` as numbers (the value
    // that JSON.parse gives for their list), then, when given, a fresh array of the records'
    // objects.
    juce::var call(std::string_view function, const std::vector<std::uint8_t>& bytes);
    juce::var call(std::string_view function, const std::vector<std::uint8_t>& bytes, const Records& records);

    // One part of what a function gives `callForParts`: a byte array's bytes, or a value.
    struct Part
    {
        bool isBytes = false;
        std::vector<std::uint8_t> bytes;
        juce::var value;
    };

    // Evaluates an expression that gives a function and calls it with a fresh byte array
    // (Uint8Array) holding `bytes`, then, when given, `values`: in a fresh Float64Array when every
    // one is a number, in a fresh array otherwise (each as `call` hands a record's value over).
    // The function returns an array of parts, given back in order: a Float64Array as an array of
    // its numbers, another byte array (or other buffer) as its bytes, anything else as `evaluate`
    // gives it. Numbers, those of a Float64Array and those of an array that holds only numbers,
    // are read without JSON text: each becomes the var that its JSON text reads as (void where it
    // is not finite, an int or int64 where it is whole, a double otherwise). The contents of a
    // byte array or Float64Array are copied at once, far faster than element by element.
    std::vector<Part> callForParts(std::string_view function, const std::vector<std::uint8_t>& bytes,
                                   const std::vector<Value>* values = nullptr);

    // The allocation account of one interpreter (defined in the source file).
    struct Memory;

private:
    [[noreturn]] void throwTopError();
    void runCompiled(const std::string& bytecode);
    juce::var takeTopValue();

    std::unique_ptr<Memory> memory;
    duk_hthread* heap = nullptr;
    // The thread whose global environment scripts run in: the heap's own until the first
    // reset, then a thread with its own environment, held at the bottom of the heap's stack.
    duk_hthread* context = nullptr;
    std::vector<std::string> preloaded; // compiled programs, in order
    bool sevenBit = false;
};

} // namespace kestrova::tamberlin
