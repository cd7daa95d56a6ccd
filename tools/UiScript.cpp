/*
 * Parses the script that drives a plug-in's editor, while accepting every transport script line in
 * the same text. parseUiScript strips comments and hands each line to a UiLineParser, which splits
 * it into words, picks the form by the first one and checks the rest. A first word it does not
 * know gives no action instead of an error, and that line then goes to parseTransportScript. Both
 * kinds end up in one list in script order, and the first faulty line of either kind throws
 * ScriptError.
 */
#include "tools/UiScript.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace quillmarch::host
{
namespace
{
// Words of a line; a text in double quotes is one word, without its quotes.
std::vector<std::string> splitQuoted(int line, const std::string& text)
{
    // A quote counts only where a word begins, and there is no escape for a quote inside quoted
    // text. An empty pair of quotes gives an empty word, and "A"B gives the two words A and B.
    std::vector<std::string> words;
    std::size_t index = 0;
    while (index < text.size())
    {
        if (text[index] == ' ' || text[index] == '\t' || text[index] == '\r')
        {
            ++index;
            continue;
        }
        if (text[index] == '"')
        {
            const auto end = text.find('"', index + 1);
            // The split happens before the command word is known, so this also rejects transport
            // lines that leave a quoted word open.
            if (end == std::string::npos)
                throw ScriptError(line, "a quoted text is not closed");
            words.push_back(text.substr(index + 1, end - index - 1));
            index = end + 1;
            continue;
        }
        const auto end = text.find_first_of(" \t\r", index);
        words.push_back(text.substr(index, end == std::string::npos ? std::string::npos : end - index));
        index = end == std::string::npos ? text.size() : end;
    }
    return words;
}

// Reads one line against fixed word patterns. Quotes are gone after the split, so a command sees
// only the position and text of each word. The line must hold at least one word, which
// parseUiScript ensures by skipping blank lines.
class UiLineParser
{
public:
    UiLineParser(int lineNumber, const std::string& lineText)
        : line(lineNumber), text(lineText), words(splitQuoted(lineNumber, lineText))
    {
    }

    // No value means only that the first word is not a UI command. A known command in the wrong
    // form throws, so a mistyped click is reported with its own usage text and does not reach the
    // transport parser.
    std::optional<UiAction> parse() const
    {
        const auto& word = words.front();
        if (word == "click" || word == "double-click" || word == "right-click")
            return click(word);
        if (word == "drag")
        {
            // The word count is tested before words[2] is read and before number, which does not
            // check its index. Distances may be negative, so a drag can go left or up.
            if (words.size() != 5 || words[2] != "by")
                fail("write a drag as: drag \"TITLE\" by DX DY");
            return ui::Drag{words[1], static_cast<int>(number(3, "a distance in pixels", -16384, 16384, true)),
                            static_cast<int>(number(4, "a distance in pixels", -16384, 16384, true))};
        }
        if (word == "type")
        {
            // Text with blanks needs quotes, otherwise it splits into several words and fails the
            // count.
            count(2, "write typing as: type \"TEXT\"");
            return ui::Type{words[1]};
        }
        if (word == "key")
            return key();
        if (word == "menu")
        {
            // Either the item stands alone or exactly "within" and a time follow, so words[2] is
            // read only when there are four words.
            if (words.size() != 2 && !(words.size() == 4 && words[2] == "within"))
                fail("write a menu choice as: menu \"ITEM\" [within SECONDS]");
            return ui::ChooseMenuItem{words[1], words.size() == 4 ? seconds(3) : defaultWaitSeconds};
        }
        if (word == "wait")
            return wait();
        if (word == "snapshot")
        {
            count(2, "write a picture as: snapshot FILE.png");
            return ui::Snapshot{words[1]};
        }
        if (word == "screenshot")
        {
            count(2, "write a picture of the screen as: screenshot FILE.png");
            return ui::Screenshot{words[1]};
        }
        if (word == "open-editor" || word == "close-editor" || word == "controls" || word == "release")
        {
            // These four commands share the check for surplus words, so it runs once before the
            // branches tell them apart.
            count(1, "\"" + word + "\" takes nothing more");
            if (word == "open-editor")
                return ui::OpenEditor{};
            if (word == "close-editor")
                return ui::CloseEditor{};
            if (word == "controls")
                return ui::Controls{};
            return ui::Release{};
        }
        if (word == "reopen-editor")
        {
            // The bare form keeps the default of ui::ReopenEditor. Otherwise all three words are
            // required: "reopen-editor 3" fails, "reopen-editor 3 times" passes.
            if (words.size() == 1)
                return ui::ReopenEditor{};
            count(3, "write it as: reopen-editor [N times]");
            if (words[2] != "times")
                fail("write it as: reopen-editor [N times]");
            return ui::ReopenEditor{static_cast<int>(number(1, "a number of times", 1, 10000, true))};
        }
        if (word == "resize")
        {
            count(3, "write a resize as: resize WIDTH HEIGHT");
            return ui::Resize{static_cast<int>(number(1, "a width", 1, 16384, true)),
                              static_cast<int>(number(2, "a height", 1, 16384, true))};
        }
        if (word == "scale")
        {
            count(2, "write a scale as: scale FACTOR");
            // No whole number is demanded here, so 1.5 is a valid factor.
            return ui::Scale{number(1, "a scale factor", 0.25, 4.0)};
        }
        if (word == "pause")
        {
            count(2, "write it as: pause SECONDS");
            return ui::Pause{seconds(1)};
        }
        if (word == "measure-cpu")
        {
            count(2, "write it as: measure-cpu SECONDS");
            return ui::MeasureCpu{number(1, "a number of seconds", 0.1, 600.0)};
        }
        // Reached for transport commands and misspelt words alike; the transport parser tells them
        // apart and reports the unknown ones.
        return std::nullopt;
    }

private:
    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(line, message); }

    void count(std::size_t wanted, const std::string& form) const
    {
        if (words.size() != wanted)
            fail(form);
    }

    // The caller must have made sure that the word at index exists. The whole word has to be a
    // finite number, so "12px" is refused, and both limits are included in the range.
    double number(std::size_t index, const std::string& what, double low, double high, bool whole = false) const
    {
        const auto& word = words[index];
        double value = 0.0;
        const auto* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        if (error != std::errc{} || stop != end || !std::isfinite(value) || (whole && std::floor(value) != value))
            fail("\"" + word + "\" is not " + what);
        if (value < low || value > high)
        {
            std::ostringstream range;
            range << what << " must lie between " << low << " and " << high << ", not " << word;
            fail(range.str());
        }
        return value;
    }

    // Zero is refused, as the shortest time is a millisecond and the longest ten minutes.
    double seconds(std::size_t index) const { return number(index, "a number of seconds", 0.001, 600.0); }

    // One parser serves the three click commands, which differ only in the click count and the
    // button. The index walks over the optional parts, which must come in the order position, then
    // ctrl. In click "Play" at 5 -3 ctrl it goes from 2 to 5 to 6, the number of words.
    ui::Click click(const std::string& word) const
    {
        const auto form = "write a click as: " + word + " \"TITLE\" [at X Y] [ctrl]";
        if (words.size() < 2)
            fail(form);
        ui::Click request{words[1], word == "double-click" ? 2 : 1, word == "right-click", std::nullopt, false};
        std::size_t index = 2;
        if (index < words.size() && words[index] == "at")
        {
            // Both coordinates must be present before number reads them, since it would otherwise
            // index past the end of the words.
            if (index + 2 >= words.size())
                fail(form);
            request.at =
                std::make_pair(static_cast<int>(number(index + 1, "a position in pixels", -16384, 16384, true)),
                               static_cast<int>(number(index + 2, "a position in pixels", -16384, 16384, true)));
            index += 3;
        }
        if (index < words.size() && words[index] == "ctrl")
        {
            request.control = true;
            ++index;
        }
        // Words left over mean an unknown option or the wrong order: with ctrl before "at", the
        // index stops at 3 and the line fails.
        if (index != words.size())
            fail(form);
        return request;
    }

    // Modifiers may come in any order, and a repeated one changes nothing. The key name is passed
    // on unchecked, so a wrong name is not reported while parsing.
    ui::Key key() const
    {
        if (words.size() < 2)
            fail("write a key as: key NAME [shift] [ctrl] [alt]");
        ui::Key request{words[1]};
        for (std::size_t index = 2; index < words.size(); ++index)
        {
            if (words[index] == "shift")
                request.shift = true;
            else if (words[index] == "ctrl")
                request.control = true;
            else if (words[index] == "alt")
                request.alt = true;
            else
                fail("\"" + words[index] + "\" is no modifier: shift, ctrl or alt");
        }
        return request;
    }

    // Handles two kinds of wait: for a control with one optional condition, or for a pop-up menu.
    // Either may end with a time limit. Without a condition, state stays true and the wait is for
    // the control to show.
    UiAction wait() const
    {
        const auto form = std::string("write a wait as: wait \"TITLE\" [shown|gone|focused|text \"TEXT\"] [within "
                                      "SECONDS], or "
                                      "wait menu open|closed [within SECONDS]");
        if (words.size() < 2)
            fail(form);
        std::size_t index = 2;
        bool state = true;
        std::optional<std::string> shownText;
        bool focused = false;
        // The word menu is special only when open or closed follows it, so a control titled "menu"
        // can still be waited for with "wait menu shown" or with the title alone. Quotes make no
        // difference here, as they are already gone.
        const bool menu = words[1] == "menu" && words.size() >= 3 && (words[2] == "open" || words[2] == "closed");
        if (menu)
        {
            state = words[2] == "open";
            index = 3;
        }
        else if (index < words.size() && (words[index] == "shown" || words[index] == "gone"))
        {
            state = words[index] == "shown";
            ++index;
        }
        else if (index < words.size() && words[index] == "focused")
        {
            focused = true;
            ++index;
        }
        else if (index < words.size() && words[index] == "text")
        {
            // The expected text must follow directly, and the word after "text" is taken as it
            // stands, even if it reads "within".
            if (index + 1 >= words.size())
                fail(form);
            shownText = words[index + 1];
            index += 2;
        }
        double limit = defaultWaitSeconds;
        if (index < words.size())
        {
            // The time must be the very last word. In wait "Gain" text "2.5" within 3 the index is
            // 4 here and 4 + 2 equals the six words; anything after the 3 would fail.
            if (words[index] != "within" || index + 2 != words.size())
                fail(form);
            limit = seconds(index + 1);
            index += 2;
        }
        if (index != words.size())
            fail(form);
        if (menu)
            return ui::WaitMenu{state, limit};
        return ui::Wait{words[1], state, limit, shownText, focused};
    }

    int line;
    std::string text;
    std::vector<std::string> words;
};

std::string trimmed(const std::string& text)
{
    // Blanks are the same three characters that splitQuoted skips, so a line that is not empty
    // after trimming gives at least one word.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

std::vector<UiCommand> parseUiScript(const std::string& script)
{
    std::vector<UiCommand> commands;
    std::istringstream stream(script);
    int lineNumber = 0;
    for (std::string line; std::getline(stream, line);)
    {
        ++lineNumber;
        // A "#" starts a comment unless it stands in a quoted text.
        bool quoted = false;
        // Each quote flips the state, so in click "Track #2" # pick it the first "#" stays and the
        // second starts the comment. With an unclosed quote the comment is kept, and splitQuoted
        // then rejects the line if that quote began a word.
        for (std::size_t index = 0; index < line.size(); ++index)
        {
            if (line[index] == '"')
                quoted = !quoted;
            else if (line[index] == '#' && !quoted)
            {
                line.erase(index);
                break;
            }
        }
        line = trimmed(line);
        if (line.empty())
            continue;
        if (auto action = UiLineParser(lineNumber, line).parse())
        {
            commands.push_back({lineNumber, line, std::move(*action)});
            continue;
        }
        // Any other line is a line of the transport script.
        auto transport = parseTransportScript(std::string(static_cast<std::size_t>(lineNumber - 1), '\n') + line);
        commands.push_back({lineNumber, line, std::move(transport.front())});
    }
    return commands;
}

const char* uiScriptHelp()
{
    // Limits and defaults are written out by hand here, so the waiting time of 10 seconds and the
    // scale range of 0.25 to 4 must be changed together with defaultWaitSeconds and the checks in
    // UiLineParser::parse.
    return R"(UI SCRIPT (--gui --ui-script FILE)
  The GUI mode opens the plug-in's editor in a window of its own at its default size, keeps
  the audio running at the pace of real time between the lines (blocks of the current
  instance, with the transport as the script sets it), and carries out the UI script line by
  line. Controls are named by their accessible title in double quotes (a control without a
  title by its component name); the first showing one is taken. Mouse and keys reach the
  plug-in through the X server as a user's would. Every transport script line may be used too.
    click "TITLE" [at X Y] [ctrl]  click the control at its centre, or X Y pixels from its
                                   top-left (a negative X from its right edge, a negative Y
                                   from its bottom edge), with Ctrl held when asked
    double-click "TITLE" [at X Y]  the same, twice in quick succession
    right-click "TITLE" [at X Y]   with the right button
    drag "TITLE" by DX DY          press the left button at the control's centre, move the
                                   pointer by DX DY pixels in steps, let go
    type "TEXT"                    type the text into the focused control (printable ASCII)
    key NAME [shift] [ctrl] [alt]  press a key by its X name: Return, Escape, Tab, Down, a, ...
    menu "ITEM" [within S]         click the item of the open pop-up menu by its text, waiting
                                   up to S seconds (default 10) for it to appear
    wait "TITLE" [shown|gone] [within S]
                                   wait until a control with the title shows (or none does)
    wait "TITLE" focused [within S]
                                   wait until the control with the title (or a field inside
                                   it, as a slider's box) has the keyboard focus and the X
                                   server sends the keys to its window, as a
                                   user sees the caret before typing
    wait "TITLE" text "TEXT" [within S]
                                   wait until the control with the title shows TEXT for
                                   editing: a text field's text, a label's, a slider's box
    wait menu open|closed [within S]
                                   wait until a pop-up menu is open (or none is)
    snapshot FILE                  write a PNG of the plug-in's window as the plug-in paints
                                   it now: the framework of the plug-in paints the window and
                                   all its controls into an image, whatever the screen shows
                                   (a menu or window over it, an area the plug-in has not
                                   painted again yet)
    screenshot FILE                write a PNG of the screen over the editor window as the X
                                   server shows it, read back at once once the plug-in has
                                   handled the messages and events waiting for it: no paint is
                                   asked for, so an area that the plug-in did not repaint shows
                                   as it was, and a menu over the window shows
    close-editor | open-editor     close the editor window, open it again
    reopen-editor [N times]        close and open the editor, N times (default once)
    resize WIDTH HEIGHT            resize the window; the plug-in may keep it within its limits
    scale FACTOR                   tell the plug-in the window's content scale, 0.25 to 4
    release                        release the plug-in's resources (the audio stops)
    pause SECONDS                  let the window and the audio run for SECONDS, as a user
                                   looks at the screen before a picture (a test waits for a
                                   condition instead)
    controls                       print every showing control: title, name, screen bounds
    measure-cpu SECONDS            print the process's CPU time over SECONDS as a share of one
                                   core, and how often a second its threads were woken, the
                                   window open and the audio running
  A wait that runs out, a control or menu item that is not there, fails the line.
)";
}

} // namespace quillmarch::host
