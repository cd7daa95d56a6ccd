/*
 * Applies a batch of edits to a draft entirely or not at all: the work is done on a copy, which
 * replaces the draft only after the last change went through.
 */
#include "transfer/BspDraftEdits.h"

namespace kestrova::tamberlin
{

BspProjectDraft::UndoPairs applyBspEdits(BspProjectDraft& draft,
                                         const std::vector<std::pair<juce::String, int>>& values)
{
    auto copy = draft;
    BspProjectDraft::UndoPairs undo;

    for (const auto& [key, value] : values)
    {
        const auto current = copy.value(key.toStdString());

        if (current && *current == value)
            continue;

        copy.set(key, value); // refuses an unknown key or a value outside its range

        // A key listed twice, say 3 to 5 and then to 7, records 3 and then 5.
        undo.emplace_back(key, *current);
    }

    if (!undo.empty())
        draft = std::move(copy);

    return undo;
}

void undoBspEdits(BspProjectDraft& draft, const BspProjectDraft::UndoPairs& pairs)
{
    auto copy = draft;

    // Backwards, so that such a key ends at 3 and not at 5.
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair)
        copy.set(pair->first, pair->second);

    draft = std::move(copy);
}

} // namespace kestrova::tamberlin
