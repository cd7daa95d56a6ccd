#include "transfer/bsp/BspDraftEdits.h"

namespace kestrova::tamberlin
{
namespace
{
// Puts the values of pairs back, the newest first. Each pair holds a value the key had a moment
// ago, which set takes again; setting a key to its imported value removes its edit, so the
// draft ends exactly as it was.
void restore(BspProjectDraft& draft, const BspProjectDraft::UndoPairs& pairs)
{
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair)
        draft.set(pair->first, pair->second);
}
} // namespace

BspProjectDraft::UndoPairs applyBspEdits(BspProjectDraft& draft,
                                         const std::vector<std::pair<juce::String, int>>& values)
{
    // Edits in place: a whole-project draft is far too large to copy for every batch.
    BspProjectDraft::UndoPairs undo;

    try
    {
        for (const auto& [key, value] : values)
        {
            const auto current = draft.value(key.toStdString());

            if (current && *current == value)
                continue;

            draft.set(key, value); // refuses an unknown key or a value outside its range

            undo.emplace_back(key, *current);
        }
    }
    catch (...)
    {
        restore(draft, undo);
        throw;
    }

    return undo;
}

void undoBspEdits(BspProjectDraft& draft, const BspProjectDraft::UndoPairs& pairs)
{
    BspProjectDraft::UndoPairs done;

    try
    {
        for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair)
        {
            const auto current = draft.value(pair->first.toStdString());
            draft.set(pair->first, pair->second);
            done.emplace_back(pair->first, *current);
        }
    }
    catch (...)
    {
        restore(draft, done);
        throw;
    }
}

} // namespace kestrova::tamberlin
