// A lane's arrangement: its installs for the audio thread, the cues a pattern copy places and
// takes back, and the questions the windows ask of it. Message thread unless noted.

#include "engine/lane/LaneArrangementText.h"

#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/ProfileFacts.h"
#include "platform/ExactlyEqual.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Holds the arrangement both as the user's text and as parsed cues, and replaces the two together
// under the hand-off's lock so that they match. An edit starts from the text, parses it, changes
// the cues and writes them back as text. Removing a copied cue installs the result through
// setArrangement, while adding one only returns the new text for the caller to install.
constexpr const char* invalidCopiedCue = "Invalid copy position or destination slot.";
// Cues closer than this are at one position.
constexpr double samePosition = 1e-6;
} // namespace

LaneArrangementText::LaneArrangementText(ArrangementHandOff& laneHandOff, ProfileIndex laneProfileIndex,
                                         OpeningPosition laneOpeningPosition)
    : handOff(laneHandOff), profileIndex(std::move(laneProfileIndex)), openingPosition(std::move(laneOpeningPosition)),
      installedText(std::make_shared<const juce::String>())
{
}

// Returns 0 once installed. A parse error gives its line, and a program beyond the instrument's
// slots gives the cue's place counted from 1; in both cases the installed arrangement stays as it
// was.
int LaneArrangementText::setArrangement(const juce::String& text)
{
    const auto source = text.toStdString();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(source));
    if (parsed->errorLine != 0)
        return static_cast<int>(parsed->errorLine);

    const int index = profileIndex();
    if (!isRytm(index))
    {
        const int slots = profileAt(index).patternCount;
        // Programs count from 0, so with 16 slots 15 passes and 16 is refused.
        for (size_t i = 0; i < parsed->arrangement.count; ++i)
            if (parsed->arrangement.cues[i].program >= slots)
                return static_cast<int>(i) + 1;
    }

    // Allocated before the lock is taken, so a thread spinning on the lock does not wait for it.
    auto installed = std::make_shared<const juce::String>(text);
    const juce::SpinLock::ScopedLockType lock(handOff.lock);
    handOff.pending = parsed->arrangement;
    installedText = std::move(installed);
    // Rises with each install, even of identical text, and under the same lock as the cues it
    // stands for.
    ++handOff.generation;
    installedCues.store(static_cast<int>(parsed->arrangement.count));
    return 0;
}

void LaneArrangementText::removeCopiedCue(ArrangementCue cue)
{
    const auto text = arrangementText();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(text.toStdString()));
    if (parsed->errorLine != 0)
        return;

    // A copy placed its cue in the ten-decimal text form, which reads back at that position.
    const double placed = writtenPosition(cue.position, CuePositionForm::tenDecimals);
    const auto& cues = parsed->arrangement;
    Arrangement remaining;
    // A cue goes only when its program matches and its position equals either the exact value or
    // its written form. A cue placed at 1/3 reads back as 0.3333333333, which the exact comparison
    // alone would miss.
    for (size_t i = 0; i < cues.count; ++i)
        if ((!exactlyEqual(cues.cues[i].position, cue.position) && !exactlyEqual(cues.cues[i].position, placed)) ||
            cues.cues[i].program != cue.program)
            remaining.cues[remaining.count++] = cues.cues[i];
    // When nothing matched, the text is not rewritten and outsideEdits does not move.
    if (remaining.count == cues.count || setArrangement(writeArrangement(remaining)) != 0)
        return;
    ++outsideEdits;
}

Arrangement LaneArrangementText::parsedArrangement() const
{
    const juce::SpinLock::ScopedLockType lock(handOff.lock);
    return handOff.pending;
}

// The string is const and shared, so a caller may keep reading it after a later install has
// replaced it.
std::shared_ptr<const juce::String> LaneArrangementText::arrangementTextVersion() const
{
    const juce::SpinLock::ScopedLockType lock(handOff.lock);
    return installedText;
}

juce::String LaneArrangementText::arrangementText() const
{
    return *arrangementTextVersion();
}

int LaneArrangementText::openingProgram() const
{
    // Asked before locking, so the callback does not run inside the spin lock.
    const auto opening = openingPosition();
    if (!opening)
        return -1;
    const juce::SpinLock::ScopedLockType lock(handOff.lock);
    int program = -1;
    // The last match wins, and a cue exactly at the opening counts. With program 3 at 0 and
    // program 5 at 16, an opening at 16 gives 5 and one at 15 gives 3; no match leaves -1.
    for (size_t i = 0; i < handOff.pending.count; ++i)
        if (handOff.pending.cues[i].position <= *opening)
            program = handOff.pending.cues[i].program;
    return program;
}

juce::String LaneArrangementText::arrangementWithCopiedCue(ArrangementCue cue) const
{
    const auto text = arrangementText();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(text.toStdString()));
    const auto& cues = parsed->arrangement;
    if (parsed->errorLine != 0)
        refuse(invalidCopiedCue);
    // Tested before the search below, so a full arrangement refuses even a cue it already holds.
    // It also keeps the later append within the array.
    if (cues.count >= maxArrangementCues)
        refuse("Destination arrangement is full.");
    // The finite test is needed because NaN would pass both position comparisons.
    if (!std::isfinite(cue.position) || cue.position < 0.0 || cue.program < 0 ||
        cue.program >= profileAt(profileIndex()).patternCount)
        refuse(invalidCopiedCue);
    for (size_t i = 0; i < cues.count; ++i)
    {
        if (std::abs(cues.cues[i].position - cue.position) > samePosition)
            continue;
        if (cues.cues[i].program != cue.program)
            refuse("The destination already has a different cue at this bar. Move or remove it before copying.");
        // The same cue is already there, so the text goes back untouched, with the user's own
        // formatting.
        return text;
    }

    auto added = std::make_unique<Arrangement>(cues);
    added->cues[added->count++] = cue;
    // The new cue was appended at the end: 0, 16, 32 and then 8 become 0, 8, 16, 32. The stable
    // sort keeps existing cues at equal positions in their order.
    std::stable_sort(added->cues.begin(), added->cues.begin() + static_cast<std::ptrdiff_t>(added->count),
                     [](const ArrangementCue& a, const ArrangementCue& b) { return a.position < b.position; });
    return copyCueText(*added);
}

} // namespace kestrova::tamberlin
