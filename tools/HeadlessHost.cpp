// quillmarch-host: a headless VST3 host. It loads a built .vst3 bundle through JUCE's VST3
// host format as a DAW does, prints what the plug-in says about itself, and plays it through
// a scripted transport, printing the MIDI that comes out.

#include "tools/GuiSession.h"
#include "tools/HostSession.h"
#include "tools/TransportScript.h"
#include "tools/UiScript.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>
#include <string>

namespace
{
using namespace quillmarch::host;

// The usage text below lists these codes, so the two change together. exitUsage also covers a
// DesktopInput that cannot be made, and exitScriptError any exception that has no code of its own.
constexpr int exitScriptError = 1;
constexpr int exitUsage = 2;
constexpr int exitBundle = 3;

// The raw string is printed exactly as it stands, and its empty last line separates it from the
// script help that main prints straight after it.
constexpr const char* usage = R"(Usage: quillmarch-host [--all-params] BUNDLE [SCRIPT]
       quillmarch-host [--all-params] --gui --ui-script UI-SCRIPT BUNDLE [SCRIPT]
       quillmarch-host --help

Loads the VST3 plug-in in BUNDLE (a .vst3 folder) through JUCE's VST3 host format, as a DAW
does. Without SCRIPT it prints the plug-in's description, buses and parameters. With SCRIPT
it carries out the transport script in that file (described below), echoing each line as
"[LINE] COMMAND" before its output.

With --gui it runs SCRIPT first when given, then opens the plug-in's editor in a window and
carries out UI-SCRIPT (described below) while the audio keeps running. It needs a display:
run it under xvfb-run -a -s "-screen 0 1920x1200x24".

Options:
  --gui          open the editor in a window and carry out the UI script given with --ui-script
  --ui-script F  the UI script of the GUI mode
  --all-params   also list the MIDI-controller parameters ("MIDI CC 0|7") that the plug-in's
                 VST3 wrapper adds; by default they are hidden and only counted
  --help         print this text

Parameters are printed as
  parameter ID "NAME": value "TEXT", default "TEXT", range "TEXT" to "TEXT", STEPS, normalised N
where ID is the VST3 parameter id and STEPS is "N steps" or "continuous".

Exit codes:
  0  done
  1  a script line is bad or could not be carried out (the error names the line)
  2  wrong command line, or the script cannot be read
  3  the bundle does not load, or no instance of its plug-in can be made

)";

// With help set, the other fields are unchecked and bundle may be empty. Without it,
// parseArguments has filled bundle, and uiScript holds a value exactly when gui is true.
struct Arguments
{
    bool help = false;
    bool allParameters = false;
    bool gui = false;
    std::optional<std::string> uiScript;
    std::string bundle;
    std::optional<std::string> script;
};

// Returns nothing and sets error when the command line is wrong; otherwise error is left alone.
// Options and file names may be mixed in any order, since the words that are not options are
// collected first and counted at the end.
std::optional<Arguments> parseArguments(int argc, char** argv, std::string& error)
{
    Arguments arguments;
    std::vector<std::string> positional;
    for (int index = 1; index < argc; ++index)
    {
        const std::string word = argv[index];
        if (word == "--help" || word == "-h")
            arguments.help = true;
        else if (word == "--all-params")
            arguments.allParameters = true;
        else if (word == "--gui")
            arguments.gui = true;
        else if (word == "--ui-script")
        {
            if (index + 1 >= argc)
            {
                error = "--ui-script needs a file";
                return std::nullopt;
            }
            // The next word is taken as the file name whatever it looks like, even with a leading
            // dash, and the increment keeps the loop from reading it again. A repeated option
            // replaces the earlier file.
            arguments.uiScript = argv[++index];
        }
        else if (word.size() > 1 && word.front() == '-')
        {
            // A lone "-" has one character, so it does not get here but counts as a file name.
            error = "unknown option " + word;
            return std::nullopt;
        }
        else
            positional.push_back(word);
    }
    // Help is answered before the checks on the bundle and the GUI options, so --help works alone.
    // An unknown option has already failed in the loop by then.
    if (arguments.help)
        return arguments;
    // The two flags differ exactly when one option was given without the other, so one test finds
    // both mistakes.
    if (arguments.gui != arguments.uiScript.has_value())
    {
        error = arguments.gui ? "--gui needs --ui-script FILE" : "--ui-script needs --gui";
        return std::nullopt;
    }
    if (positional.empty() || positional.size() > 2)
    {
        error = positional.empty() ? "a VST3 bundle is needed" : "too many arguments";
        return std::nullopt;
    }
    arguments.bundle = positional[0];
    if (positional.size() == 2)
        arguments.script = positional[1];
    return arguments;
}

// Flushing the normal output first puts the error after everything printed so far when both
// streams go to the same place. The code is handed back so that main can return the call itself.
int fail(int code, const std::string& message)
{
    std::cout.flush();
    std::cerr << "error: " << message << std::endl;
    return code;
}
} // namespace

int main(int argc, char** argv)
{
    std::string argumentError;
    const auto arguments = parseArguments(argc, argv, argumentError);
    if (!arguments)
        return fail(exitUsage, argumentError + " (see quillmarch-host --help)");
    if (arguments->help)
    {
        std::cout << usage << transportScriptHelp() << "\n" << uiScriptHelp();
        return 0;
    }

    // Both scripts are parsed before the plug-in is loaded, so a syntax error ends the program
    // without any command having run.
    std::vector<Command> commands;
    std::string scriptName;
    if (arguments->script)
    {
        // A relative path starts at the working directory; getChildFile takes an absolute path as
        // it is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(*arguments->script));
        scriptName = *arguments->script;
        if (!file.existsAsFile())
            return fail(exitUsage, "cannot read the script " + scriptName);
        try
        {
            commands = parseTransportScript(file.loadFileAsString().toStdString());
        }
        catch (const ScriptError& error)
        {
            return fail(exitScriptError, scriptName + ":" + std::to_string(error.line()) + ": " + error.reason());
        }
    }

    std::vector<UiCommand> uiCommands;
    std::string uiScriptName;
    if (arguments->uiScript)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(*arguments->uiScript));
        uiScriptName = *arguments->uiScript;
        if (!file.existsAsFile())
            return fail(exitUsage, "cannot read the UI script " + uiScriptName);
        try
        {
            uiCommands = parseUiScript(file.loadFileAsString().toStdString());
        }
        catch (const ScriptError& error)
        {
            return fail(exitScriptError, uiScriptName + ":" + std::to_string(error.line()) + ": " + error.reason());
        }
    }

    // Declared ahead of JUCE's initialiser and the session, so it is destroyed after both.
    // GuiSession keeps a reference to it.
    std::unique_ptr<DesktopInput> input;
    if (arguments->gui)
    {
        try
        {
            input = std::make_unique<DesktopInput>();
        }
        catch (const std::exception& error)
        {
            return fail(exitUsage, error.what());
        }
    }
    // Makes this thread JUCE's message thread. It has to stand before the session and outlive it,
    // which the try block's own scope ensures.
    juce::ScopedJuceInitialiser_GUI juce;
    // Tells the ScriptError handler which file the line number belongs to, as both scripts raise
    // the same type.
    bool inUiScript = false;
    try
    {
        HostSession session(juce::String(arguments->bundle), std::cout, arguments->allParameters);
        if (arguments->gui)
        {
            // The commands run one at a time because execute would print the closing totals now,
            // before the UI script has added its blocks. Without SCRIPT the list is empty.
            for (const auto& command : commands)
                session.executeOne(command);
            inUiScript = true;
            {
                // The inner scope closes the window and stops the audio before finish, so the
                // totals no longer change when they are printed.
                GuiSession gui(session, *input);
                gui.execute(uiCommands);
            }
            session.finish();
        }
        else if (arguments->script)
            session.execute(commands);
        else
            session.describe();
    }
    catch (const BundleError& error)
    {
        return fail(exitBundle, error.what());
    }
    catch (const ScriptError& error)
    {
        return fail(exitScriptError, (inUiScript ? uiScriptName : scriptName) + ":" + std::to_string(error.line()) +
                                         ": " + error.reason());
    }
    catch (const std::exception& error)
    {
        // Failures that belong to no script line end here, such as a plug-in without an editor.
        return fail(exitScriptError, error.what());
    }
    std::cout.flush();
    return 0;
}
