#pragma once

// The BeatStep Pro pattern editor bound to a real project draft, as a lane editor binds it: the
// draft's values through readValue, single edits and batches with their undo steps, undo, the
// transfer state, the status line, and test seams for the clipboard and the menus. Also the
// drafts the editor's tests and pictures start from.

#include "tests/support/BspProjectFixture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspProjectDraft.h"
#include "transfer/bsp/BspProjectText.h"
#include "transfer/bsp/BspProtocol.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/views/BspPatternEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test
{

class BspEditorOwner
{
public:
    // The size of the editor on a lane editor's Pattern Editor page.
    static constexpr int width = 1012, height = 620;

    explicit BspEditorOwner(BspProjectDraft start, int part = BspPatternEditor::seq1Part) : draft(std::move(start))
    {
        editor.setLookAndFeel(&look);
        editor.canEdit = [this]
        { return allowed && !busy && draft.hasPattern(editor.part(), editor.patternBox.getSelectedId() - 1); };
        editor.canExport = [this] { return exportAllowed; };
        editor.readValue = [this](const juce::String& key) { return draft.value(key.toStdString()).value_or(0); };
        editor.writeValue = [this](const juce::String& key, int value)
        {
            ++singleWrites;
            if (auto undo = draft.edit(key, value); !undo.empty())
                pushBspUndoStep(undoSteps, std::move(undo));
        };
        editor.writeValues = [this](const BspPatternEditor::Edits& values)
        {
            batches.push_back(values);
            if (busy)
                return;
            if (auto undo = applyBspEdits(draft, values); !undo.empty())
                pushBspUndoStep(undoSteps, std::move(undo));
        };
        editor.undo = [this]
        {
            if (undoSteps.empty())
                return;
            undoBspEdits(draft, undoSteps.back());
            undoSteps.pop_back();
        };
        editor.importProject = [this] { ++imports; };
        editor.exportProject = [this] { ++exports; };
        editor.readPattern = [this] { ++reads; };
        editor.writePattern = [this] { ++writes; };
        editor.cancelTransfer = [this] { ++cancels; };
        editor.isBusy = [this] { return busy; };
        editor.onVelocityHeightChanged = [this](int h) { laneHeights.push_back(h); };
        editor.showStatus = [this](juce::String message)
        {
            statuses.push_back(message);
            editor.setStatus(message);
        };
        editor.readClipboard = [this](std::function<void(const juce::String&)> done)
        {
            clipboard.readText(std::move(done));
            if (!deferClipboard)
                clipboard.deliverReads();
        };
        editor.writeClipboard = [this](juce::String text) { clipboard.copyText(text); };
        editor.presentMenu = [this](const juce::PopupMenu& menu, juce::Component& attachedTo, int highlightedItem,
                                    std::function<void(int)> chosen)
        { menus.showHighlighting(menu, highlightedItem, attachedTo, std::move(chosen)); };

        editor.setBounds(0, 0, width, height);
        editor.setPart(part);
        editor.setStatus("Project 1 | Local project snapshot");
        settle();
    }

    // Runs the messages already posted (the boxes' first change actions, a closed call-out).
    static void settle()
    {
        while (quillmarch::host::dispatchNextMessage(true))
        {
        }
    }

    ~BspEditorOwner() { editor.setLookAndFeel(nullptr); }

    std::string text() const { return draft.exportBytes(); }

    // Chooses a pattern and a page as the user would, with the boxes' change actions.
    void show(int pattern, int page = 0)
    {
        editor.patternBox.setSelectedId(pattern + 1, juce::sendNotificationSync);
        editor.pageBox.setSelectedId(page + 1, juce::sendNotificationSync);
    }

    BspProjectDraft draft;
    std::vector<BspProjectDraft::UndoPairs> undoSteps;
    BrandLookAndFeel look;
    BspPatternEditor editor;
    TestClipboard clipboard;
    TestMenuPresenter menus;
    std::vector<juce::String> statuses;
    std::vector<BspPatternEditor::Edits> batches;
    std::vector<int> laneHeights;
    int singleWrites = 0, imports = 0, exports = 0, reads = 0, writes = 0, cancels = 0;
    bool allowed = true, busy = false, exportAllowed = true, deferClipboard = false;
};

// A SEQ note of a fixture: step 0..63, pitch, velocity, gate.
using FixtureNote = BspNote;

// A project of one imported pattern of SEQ 1 (part 0) or SEQ 2 (part 1) as a pattern read leaves
// it, with every step off but the given notes, and the given length.
inline BspProjectDraft seqDraft(int part, int pattern, const std::vector<FixtureNote>& notes, int length = 64)
{
    const int blocks[] = {16, 21};
    const auto block = blocks[part];
    auto members = bspPatternSnapshot(part, pattern);
    const auto n = pattern + 1;
    setBspMember(members, bspFixtureKey({block, 99, n}), std::to_string(length));
    setBspMember(members, bspFixtureKey({block, 98, n}), "2");
    setBspMember(members, bspFixtureKey({block, 101, n}), "0");

    for (int s = 1; s <= 64; ++s)
        setBspMember(members, bspFixtureKey({block, 105, n, s}), "0");

    for (const auto& note : notes)
    {
        const auto s = note.step + 1;
        setBspMember(members, bspFixtureKey({block, 104, n, s}), std::to_string(note.pitch));
        setBspMember(members, bspFixtureKey({block, 105, n, s}), "127");
        setBspMember(members, bspFixtureKey({block, 106, n, s}), std::to_string(note.velocity));
        setBspMember(members, bspFixtureKey({block, 107, n, s}), std::to_string(note.gate));
    }

    return BspProjectDraft::import(std::string_view(mccText(members)), "snapshot");
}

// A DRUM pattern as previewDrum makes it, with the hits (track 0..15, step 0..63) imported.
inline BspProjectDraft drumDraft(int pattern, const std::vector<std::pair<int, int>>& hits)
{
    auto map = juce::var(new juce::DynamicObject());
    for (int i = 0; i < 16; ++i)
        map.getDynamicObject()->setProperty(juce::String(112 + i) + "_3", 36 + i);

    auto preview = bsp::previewDrum(pattern, map);
    for (const auto& [track, step] : hits)
        preview.set(BspProjectDraft::key(2, 105, pattern, track, step), 127);

    return BspProjectDraft::import(std::string_view(preview.exportBytes()), "drum");
}

// The whole generated project as MCC writes it.
inline BspProjectDraft fullDraft()
{
    return BspProjectDraft::import(std::string_view(mccText(fullBspMembers())), "song.beatsteppro");
}

// The members whose value text differs between two project texts, with the old and new text;
// throws when the texts differ anywhere else (in a key, in the layout between values).
inline std::map<std::string, std::pair<std::string, std::string>> changedMembers(const std::string& before,
                                                                                 const std::string& after)
{
    const auto old = indexBspMembers(before);
    const auto now = indexBspMembers(after);
    std::map<std::string, std::pair<std::string, std::string>> changed;

    if (old.size() != now.size())
        throw std::runtime_error("the texts hold different members");

    // The texts with every value cut out must be equal.
    std::vector<std::pair<size_t, size_t>> oldSpans, newSpans;
    for (const auto& [key, span] : old)
    {
        const auto other = now.find(key);
        if (other == now.end())
            throw std::runtime_error("member " + key + " is missing");
        const auto a = before.substr(span.first, span.second - span.first);
        const auto b = after.substr(other->second.first, other->second.second - other->second.first);
        if (a != b)
            changed[key] = {a, b};
        oldSpans.push_back(span);
        newSpans.push_back(other->second);
    }

    const auto skeleton = [](const std::string& text, std::vector<std::pair<size_t, size_t>> spans)
    {
        std::sort(spans.begin(), spans.end());
        std::string out;
        size_t at = 0;
        for (const auto& [begin, end] : spans)
        {
            out.append(text, at, begin - at);
            at = end;
        }
        return out.append(text, at, std::string::npos);
    };

    if (skeleton(before, oldSpans) != skeleton(after, newSpans))
        throw std::runtime_error("the texts differ outside their values");

    return changed;
}

// The changed members as key to new value text, for comparing with an expected table.
inline std::map<std::string, std::string> newValues(const std::string& before, const std::string& after)
{
    std::map<std::string, std::string> values;
    for (const auto& [key, texts] : changedMembers(before, after))
        values[key] = texts.second;
    return values;
}

} // namespace kestrova::tamberlin::test
