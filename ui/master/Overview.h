#pragma once

#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneStatus.h"
#include "engine/timing/TimingTypes.h"
#include "ui/copy/MasterWindowState.h"
#include "ui/look/Drawing.h"
#include "ui/look/ShownChoice.h"
#include "ui/master/LiveTrackAssignment.h"
#include "ui/master/TimelineGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

class Master;
class Lane;
class Editor;
class ArrangerView;

// The master window's view of all lanes at once: a 30 pixel ruler and, for every lane in use, a
// 148 pixel row whose left 306 pixels hold the lane's controls and whose right part is the lane's
// strip of the shared timeline. The rows' controls act on their lanes; presses, drags, releases,
// double-clicks and keys on the timeline are handed to the selected lane's arranger in its own
// coordinates, which does the editing. Message thread.
class Overview : public juce::Component, public juce::SettableTooltipClient
{
public:
    // What the overview needs of the window that holds it.
    struct Owner
    {
        std::function<void(int lane)> selectLane; // may refuse and leave another lane selected
        std::function<int()> selectedLane;        // 0..7, -1 none
        // The window's cached editor of a lane, null when it has none.
        std::function<Editor*(int lane)> cachedEditor;
        std::function<void()> openLaneMenu;
        std::function<void()> syncCueProperties;
        // A double-click on the selected cue: open the lane's default details below.
        std::function<void(int lane)> openLaneDetails;
        std::function<void()> repaintWindow;
    };

    Overview(Master& master, SharedTimeline& timeline, const LiveLinkState& live, Owner owner);
    ~Overview() override;

    // Refreshes every row from its lane; touches no control and repaints nothing when nothing
    // changed since the last call.
    void sync();

    // The display label of a pattern slot of a profile ("A01".."H16" for the Rytm, "Pattern 1"
    // for a BeatStep Pro row, "Var 1"/"Var A" for the other built-ins, the definition's own
    // labels); a slot the letter rule cannot name gets the Rytm's slot label.
    static juce::String patternLabel(int profileIndex, int slot);
    // Whether a lane shows its own colour: in a clock group, a colour chosen for it, or a
    // definition that declares one.
    static bool laneHasOwnColour(const Lane& lane);

    // The lane index of the row at y, -1 for none.
    int laneAtY(int y) const;
    // The pointer over a point: the dragging hand on the box of a lane's installed cue, else
    // the normal pointer.
    juce::MouseCursor::StandardCursorType cursorAt(juce::Point<int> point) const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // The controls of one lane's row.
    struct Row
    {
        juce::TextButton titleButton;
        juce::Label patternCaption;
        juce::Label channelCaption;
        juce::Label liveTrackCaption;
        juce::Label trackStatusLabel;
        juce::Label guidanceLabel;
        juce::ComboBox patternBox;
        juce::ComboBox channelBox;
        juce::ComboBox liveTrackBox;
        juce::TextButton menuButton;
        juce::TextButton activatorButton;
        juce::TextButton soloButton;
        juce::Label cueLeadCaption;
        juce::Slider cueLeadSlider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> cueLeadAttachment;
        int shownProfile = -1;
        juce::String trackListKey;
        // The lane's values the refresh last put into the three boxes.
        ui::ShownChoice shownPattern{patternBox};
        ui::ShownChoice shownChannel{channelBox};
        ui::ShownChoice shownLiveTrack{liveTrackBox};
    };
    // Test seam: the controls of lane i's row.
    Row& row(int lane) { return rows[static_cast<std::size_t>(lane)]; }

private:
    // Rows (OverviewRows.cpp).
    void buildRow(int lane);
    // Shows a present lane's row from the lane's status and track status line of this sync.
    void syncRow(int lane, const LaneStatus& status, const juce::String& statusText);
    // The track status line of a present lane; reads every lane's assignment as this sync parsed
    // it.
    juce::String trackStatus(int lane, const LaneStatus& status) const;
    void soloClicked(int lane);
    void patternChosen(int lane);
    void channelChosen(int lane);
    void liveTrackChosen(int lane);
    void publish();
    // The Live track box: its items when the track list changed, and the lane's assignment.
    void fillLiveTracks(Row& row);
    void showAssignment(Row& row, const std::optional<LiveTrackAssignment>& assignment);

    // A lane's Live track assignment text and its parsed form, parsed again only when the text
    // changes.
    struct ParsedAssignment
    {
        juce::String text;
        std::optional<LiveTrackAssignment> assignment; // nothing for the empty text
    };
    // Brings a present lane's parsed assignment up to its text.
    void readAssignment(int lane);
    const std::optional<LiveTrackAssignment>& assignmentOf(int lane) const
    {
        return assignments[static_cast<std::size_t>(lane)].assignment;
    }

    // What a refresh found of one row. Its controls follow it on their own; the timeline strip
    // is repainted when what it draws from (the first group of values) differs from the last one.
    struct RowState
    {
        bool present = false;
        int profile = -1;
        bool selected = false;
        bool enabled = false;
        bool playingEnabled = false;
        bool solo = false;
        bool stopped = false;
        int channel = 0;
        int groupSize = 0;
        juce::uint32 colour = 0;
        bool ownColour = false;
        int cueCount = 0;
        int arrangementEdits = 0;
        int laneRevision = 0;
        int startBar = 0;
        int stopBar = 0;
        int editorCues = -1;
        int editorSelection = -1;
        int editorSlot = 0;
        juce::String assignment;
        juce::String status;
        bool delayedStart = false;
        int patternStoreRevision = 0;
        std::uint64_t patternContents = 0;
        bool operator==(const RowState&) const = default;
        // Whether the row's strip draws the same from both.
        bool drawsLike(const RowState& other) const;
    };
    // The state of a present lane's row from its status and track status line.
    RowState stateOf(int lane, const LaneStatus& status, const juce::String& statusText) const;
    // The row of a lane as sync last laid it out: its area on the overview (empty for a lane not
    // in use).
    juce::Rectangle<int> rowArea(int lane) const;
    // Repaints what of the timeline's shared state changed since the last sync: the cursor's and
    // the play line's old and new strips.
    void repaintTimelineChanges();
    // The x of the play line for a host position, none where it is not drawn.
    std::optional<int> playLineX(double position) const;

    // Timeline (OverviewTimeline.cpp).
    TimelineGeometry geometry() const;
    Arrangement drawnArrangement(int lane) const;
    juce::Rectangle<int> cueHandle(const Arrangement& arrangement, std::size_t cue, int rowTop, int lane) const;
    juce::MouseEvent mapped(const juce::MouseEvent& event) const;
    void paintLane(juce::Graphics& g, int lane, int rowTop) const;
    // The present lanes in index order (their rows from the top), and the arranger of a lane's
    // cached editor, null without one.
    std::vector<int> presentLanes() const;
    ArrangerView* arrangerOf(int lane) const;
    // The lane's Start and Stop bars as drawn (0 none), and its cue colour.
    std::pair<int, int> markerBars(int lane) const;
    juce::Colour cueColour(int lane) const;
    // Gives the arranger the shared view range.
    void showSharedView(ArrangerView& arranger) const;
    // The box under a point of the timeline of a lane's row: a marker hit is Stop (true) or
    // Start (false).
    std::optional<bool> markerAt(juce::Point<int> point, int lane, int rowTop) const;

    const float dashPattern[2] = {4.0f, 3.0f};
    Master& master;
    SharedTimeline& timeline;
    const LiveLinkState& live;
    Owner owner;
    std::array<Row, laneCount> rows;
    std::array<ParsedAssignment, laneCount> assignments;
    bool syncing = false;
    // What the last sync found: each row, the shared cursor, the view (range, bar length and
    // width), the lanes in use, and whether it ran. The host's play position is the one the
    // last sync found, so that the line is painted where sync asked for it to be repainted.
    std::array<RowState, laneCount> lastState;
    double lastCursorBar = 1.0;
    std::array<double, 4> lastView{};
    std::vector<int> lastPresent;
    double shownPlayPosition = -1.0;
    bool synced = false;
    int pressedLane = -1;
    float pressX = 0.0f;
    // Draws the cue and marker boxes of every row; keeps their looks between paints.
    mutable ui::EventPainter events;
    // The row colours of a tall cue box's straight middle, by its top and bottom colour.
    struct BoxShading
    {
        juce::Colour top, bottom;
        std::vector<juce::Colour> rows;
    };
    mutable std::vector<BoxShading> shadings;
    // Each lane's pattern names as parsed from the pattern store's version they came with (held,
    // so that a later version is never taken for it): parsed once per version, not per paint.
    struct ParsedNames
    {
        std::shared_ptr<const void> version;
        juce::var names;
    };
    mutable std::array<ParsedNames, laneCount> patternNames;
    const juce::var& patternNamesOf(int lane, const std::shared_ptr<const void>& version,
                                    const juce::String& namesText) const;
    const std::vector<juce::Colour>& shadingOf(juce::Colour top, juce::Colour bottom) const;
    void fillTallBox(juce::Graphics& g, juce::Rectangle<int> box, juce::Colour top, juce::Colour bottom) const;

    JUCE_DECLARE_NON_COPYABLE(Overview)
};

} // namespace kestrova::tamberlin
