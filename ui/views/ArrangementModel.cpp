/*
 * Edits the cues by writing them out as text and parsing that text again, so a change is kept only
 * if the parser accepts the whole of it. edit() leaves one cue out, appends one or does both, then
 * stores the parsed result. remember() has to run before the stored state changes, because undo()
 * puts back exactly what it recorded. Cues, names and both markers share one history; the
 * clipboard cue stays outside it.
 */
#include "ui/views/ArrangementModel.h"

#include "platform/ExactlyEqual.h"
#include "platform/Json.h"

#include <algorithm>
#include <string_view>

namespace kestrova::tamberlin
{
namespace
{
juce::String textOfCues(const Arrangement& cues, std::optional<std::size_t> leaveOut)
{
    juce::String text;
    for (std::size_t i = 0; i < cues.count; ++i)
        if (!leaveOut || *leaveOut != i)
            text << arrangementCueLine(cues.cues[i].position, cues.cues[i].program) << "\n";
    return text;
}

ParsedArrangement parseText(const juce::String& text)
{
    // The view borrows the string's UTF-8 bytes, so the string has to live until the parser
    // returns.
    return parseArrangement(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}
} // namespace

std::optional<double> ArrangementModel::barNumber(const juce::String& field)
{
    // Completing the field to a cue line lets the parser judge the number: "2.5" becomes "2.5 A01"
    // and gives 2.5. The count check also turns down text that yields no cue or several.
    const auto parsed = parseText(field.trim() + " A01");
    if (parsed.errorLine != 0 || parsed.arrangement.count != 1)
        return std::nullopt;
    return parsed.arrangement.cues[0].position;
}

ArrangementModel::EditResult ArrangementModel::edit(std::optional<std::size_t> leaveOut,
                                                    const std::optional<Placement>& placement,
                                                    double quarterNotesPerBar)
{
    auto text = textOfCues(arrangement, leaveOut);
    juce::String appended;
    if (placement)
    {
        const auto number = barNumber(placement->barField);
        if (!number || *number < 1.0)
            return {Outcome::badBar, std::nullopt, 0.0};
        // Bar 3 at 4 quarter notes per bar is written at (3 - 1) x 4 = 8.
        appended = arrangementCueLine((*number - 1.0) * quarterNotesPerBar, placement->slot);
        text << appended;
    }

    const auto parsed = parseText(text);
    if (parsed.errorLine != 0)
        return {Outcome::refused, std::nullopt, 0.0};

    // Recorded only once the parse has succeeded, so a refused edit leaves cues and history
    // untouched.
    remember();
    arrangement = parsed.arrangement;

    EditResult result{Outcome::applied, std::nullopt, 0.0};
    if (placement)
    {
        // The position is read back from the written line, because the text form may differ
        // slightly from the calculated value and the search below compares exactly. The search is
        // needed because the cue was appended last but the parsed cues are sorted.
        result.position = parseText(appended).arrangement.cues[0].position;
        for (std::size_t i = 0; i < arrangement.count; ++i)
        {
            if (exactlyEqual(arrangement.cues[i].position, result.position))
            {
                result.placed = i;
                break;
            }
        }
    }
    return result;
}

bool ArrangementModel::rename(int slot, const juce::String& name)
{
    if (slot < 0 || slot >= slotCount)
        return false;
    const auto text = name.trim().substring(0, maxNameLength);
    auto& stored = patternNames[static_cast<std::size_t>(slot)];
    if (text == stored)
        return false;
    remember();
    stored = text;
    return true;
}

void ArrangementModel::placeMarker(bool stop, int bar)
{
    remember();
    setMarkerBar(stop, bar <= 0 ? 0 : std::min(bar, maxMarkerBar));
}

void ArrangementModel::remember()
{
    // With 64 steps held, the oldest is erased and the new one makes 64 again.
    while (history.size() >= maxUndoSteps)
        history.erase(history.begin());
    history.push_back({arrangement, patternNames, startMarker, stopMarker});
}

bool ArrangementModel::undo()
{
    if (history.empty())
        return false;
    // This refers into the history, so pop_back() has to wait until everything is copied.
    auto& step = history.back();
    arrangement = step.arrangement;
    patternNames = step.names;
    startMarker = step.startBar;
    stopMarker = step.stopBar;
    history.pop_back();
    return true;
}

void ArrangementModel::replaceCues(const Arrangement& cues)
{
    arrangement = cues;
    history.clear();
}

void ArrangementModel::readNames(const juce::String& json)
{
    // Cleared first, so text that fails below leaves no names from an earlier state.
    for (auto& name : patternNames)
        name.clear();

    // The names come from the lane's saved state: the strict reader refuses what the framework's
    // reader would accept quietly or read as something else (duplicate keys, bad escapes).
    juce::var parsed;
    try
    {
        OutsideJson::check(std::string_view(json.toRawUTF8(), json.getNumBytesAsUTF8()));
        if (JsonText::parseTrusted(json, parsed).failed())
            parsed = juce::var();
    }
    catch (const std::runtime_error&)
    {
        parsed = juce::var();
    }

    if (auto* object = parsed.getDynamicObject(); object != nullptr && !parsed.isArray())
    {
        for (int slot = 0; slot < slotCount; ++slot)
        {
            const auto& value = object->getProperty(slotLabel(slot));
            if (!value.isVoid() && !value.isObject() && !value.isArray())
                patternNames[static_cast<std::size_t>(slot)] = value.toString();
        }
    }
}

juce::String ArrangementModel::arrangementText() const
{
    return textOfCues(arrangement, std::nullopt);
}

juce::String ArrangementModel::namesText() const
{
    auto* object = new juce::DynamicObject();
    // The var holds the reference-counted object from here on and releases it on return.
    const juce::var json(object);
    for (int slot = 0; slot < slotCount; ++slot)
        if (patternNames[static_cast<std::size_t>(slot)].isNotEmpty())
            object->setProperty(slotLabel(slot), patternNames[static_cast<std::size_t>(slot)]);
    return JsonText::write(json, true);
}

const juce::String& ArrangementModel::name(int slot) const
{
    static const juce::String none;
    return slot >= 0 && slot < slotCount ? patternNames[static_cast<std::size_t>(slot)] : none;
}

Arrangement withCueAt(const Arrangement& cues, std::optional<std::size_t> index, double position)
{
    // Works on a copy and does not sort it, so the moved cue can stand out of position order.
    auto shown = cues;
    if (index && *index < shown.count)
        shown.cues[*index].position = position;
    return shown;
}

bool sameCues(const Arrangement& a, const Arrangement& b) noexcept
{
    if (a.count != b.count)
        return false;
    for (std::size_t i = 0; i < a.count; ++i)
        if (!exactlyEqual(a.cues[i].position, b.cues[i].position) || a.cues[i].program != b.cues[i].program)
            return false;
    return true;
}

} // namespace kestrova::tamberlin
