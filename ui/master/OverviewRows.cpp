// The overview's lane rows: their controls, handlers, layout and refresh, and the labels of
// pattern slots.

#include "ui/master/Overview.h"

#include "engine/Master.h"
#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/Lane.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "platform/ExactlyEqual.h"
#include "ui/lane/Editor.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/look/Shortcuts.h"
#include "ui/master/LiveTrackAssignment.h"
#include "ui/views/ArrangerView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace kestrova::tamberlin
{
namespace
{
// The number of variations the letter rule can name: "Var A" to "Var Z".

constexpr int rulerHeight = 30;
// resized steps the controls down by this height while rowArea repaints by TimelineGeometry's
// rowTop and rowPitch, so the two have to agree or a row's controls drift away from its strip. The
// second row starts at 30 + 148 = 178.
constexpr int rowHeight = 148;
// A track name longer than this is shortened in the Live track box; the saved name stays whole.
constexpr int shownTrackNameLength = 80;

const juce::String titleTooltip = "Click to select. Right-click for lane settings and actions.";
const juce::String statusTooltip = "Open this lane's Setup for connection details.";
// The two title faces serve lanes without a colour of their own; for the others syncRow derives
// the face from the lane's colour.
const juce::Colour titleFace{0xff20272b};
const juce::Colour selectedTitleFace{0xff28525a};
const juce::Colour matchingStatusColour{0xff8bd0ac};
// Held while clicking a solo button, it solos that lane beside the others already soloed.
constexpr int soloMoreModifier = juce::ModifierKeys::commandModifier;

// The size goes along with the data, so the conversion does not rely on a terminating null.
juce::String nameOf(const InstrumentProfile& profile)
{
    return juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size()));
}

// A track field that holds an integer, or nothing.
std::optional<int> integerField(const juce::var& track, const char* field)
{
    // A missing field reads as a void var, which fails the type test below and so gives nothing.
    const auto& value = track[field];
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const auto number = static_cast<double>(value);
        // Live's numbers may arrive as doubles, so 3.0 gives 3, while 3.5, a NaN or an infinity
        // gives nothing. The bound of 1.0e9 keeps the cast within the range of int.
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1.0e9)
            return static_cast<int>(number);
    }
    return std::nullopt;
}

// The Live track box's text of the k-th track of the list: its position in Live (its place in
// the list when Live gave none), two blanks and its name on one line.
juce::String trackItemText(const juce::var& track, std::size_t k)
{
    auto name = track["name"].toString();
    for (const auto c : {'\r', '\n', '\t'})
        name = name.replaceCharacter(c, ' ');
    // The first 80 characters are kept and blanks at the cut are dropped before the ellipsis, so a
    // shortened name is at most 81 characters long.
    if (name.length() > shownTrackNameLength)
        name = name.substring(0, shownTrackNameLength).trimEnd() + juce::String::fromUTF8("\xe2\x80\xa6");
    // The index counts from 0 and the text from 1: index 4 with the name "Bass" gives "5  Bass".
    // The third entry of a list without indices has k = 2 and starts with "3".
    const int index = integerField(track, "index").value_or(static_cast<int>(k));
    return juce::String(static_cast<juce::int64>(index) + 1) + "  " + name;
}

// The key of a track list as the Live track box lists it: the epoch, then each track's id and
// name, each text after its length so that no two lists share a key.
juce::String trackListKeyOf(const LiveLinkState& live)
{
    // Epoch "ab" with one track of id "7" and name "Kick" gives "2:ab;1:74:Kick". Without the
    // lengths, id "1" with name "23" and id "12" with name "3" would run together into the same
    // text.
    juce::String key;
    key << live.bridgeEpoch.length() << ':' << live.bridgeEpoch;
    for (const auto& track : live.liveTracks)
    {
        const auto id = track["id"].toString();
        const auto name = track["name"].toString();
        key << ';' << id.length() << ':' << id << name.length() << ':' << name;
    }
    return key;
}

// Reads a flag sent either as a bool or as a number, where anything but 0 is true. A missing field
// or a text, even "true", counts as false.
bool flag(const juce::var& track, const char* field)
{
    const auto& value = track[field];
    return (value.isBool() || value.isInt() || value.isInt64() || value.isDouble()) && static_cast<bool>(value);
}

// The suffix is appended as it stands and so has to bring its own leading blank: number 3 with "
// pattern" gives "Lane 3 pattern".
void titled(juce::Component& control, int laneNumber, const char* suffix)
{
    control.setTitle("Lane " + juce::String(laneNumber) + suffix);
}

void caption(juce::Label& label, const juce::String& text, float height)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(ui::makeFont(height));
    // Flush with the controls beside it: the captions' columns are only as wide as their words.
    label.setBorderSize({1, 0, 1, 0});
    // A label would otherwise swallow the press; this way a click on a caption, the status line or
    // the guidance text goes to the overview beneath it.
    label.setInterceptsMouseClicks(false, false);
}

// The profile of a lane whose cue lead the row shows.
bool showsCueLead(const InstrumentProfile& profile, int profileIndex, int groupSize)
{
    // Profile 0 shows its cue lead whatever its group. Any other profile needs a custom hardware
    // definition that plays patterns, and a lane outside a clock group (group size below 1).
    if (profileIndex == 0)
        return true;
    return profile.custom != nullptr && profile.hardware() && !profile.transportOnly() && groupSize < 1;
}

juce::String guidanceFor(const InstrumentProfile& profile)
{
    // This test comes first because a custom profile may be transport only as well, and such a
    // lane has no pattern cues to describe.
    if (profile.transportOnly())
        return "Click to place the cursor; right-click to set Start or Stop.";
    if (profile.custom != nullptr)
        return "Right-click or double-click to add a pattern cue. Shared controls are in Setup.";
    const juce::String first = "Right-click to add a cue, Start or Stop. Double-click adds a cue.\n";
    if (profile.bsp())
        return first + "Import matching MCC lengths in Setup.";
    return first + "Import existing Live clips from Options > Live cue tools.";
}

// Every control of a row, in declaration order.
std::array<juce::Component*, 14> controlsOf(Overview::Row& r)
{
    // buildRow adds exactly these controls as children and sync hides exactly these for a lane not
    // in use, so a new control of Row belongs here too. The array size has to grow with the list;
    // an entry too few would leave a null pointer that both loops dereference.
    return {&r.titleButton,     &r.patternCaption, &r.channelCaption, &r.liveTrackCaption, &r.trackStatusLabel,
            &r.guidanceLabel,   &r.patternBox,     &r.channelBox,     &r.liveTrackBox,     &r.menuButton,
            &r.activatorButton, &r.soloButton,     &r.cueLeadCaption, &r.cueLeadSlider};
}

} // namespace

// The master, the timeline and the link state are held by reference and read at every sync, so
// they have to outlive the overview.
Overview::Overview(Master& masterToShow, SharedTimeline& sharedTimeline, const LiveLinkState& liveLink,
                   Owner windowOwner)
    : master(masterToShow), timeline(sharedTimeline), live(liveLink), owner(std::move(windowOwner))
{
    setName("All instrument timelines");
    setWantsKeyboardFocus(true);
    // Every row is built up front, whether or not its lane exists yet, so buildRow itself must not
    // touch a lane; what needs one waits for a click or for syncRow.
    for (int lane = 0; lane < laneCount; ++lane)
        buildRow(lane);
}

Overview::~Overview()
{
    // The title buttons are members and still alive here. Unhooking them first means that none can
    // call back into an overview that is partly destroyed.
    for (auto& row : rows)
        row.titleButton.removeMouseListener(this);
}

void Overview::buildRow(int lane)
{
    auto& r = rows[static_cast<std::size_t>(lane)];
    const int n = lane + 1;

    r.titleButton.setTitle("Select lane " + juce::String(n));
    r.titleButton.setTooltip(titleTooltip);
    r.titleButton.onClick = [this, lane]
    {
        if (owner.selectLane)
            owner.selectLane(lane);
    };
    // The overview also hears the title button's mouse events, which is how a right-click on the
    // title can reach it. Such events carry the button's coordinates and have the button as their
    // event component.
    r.titleButton.addMouseListener(this, false);

    caption(r.patternCaption, "Pattern", 12.0f);
    caption(r.channelCaption, "Ch", 12.0f);
    caption(r.liveTrackCaption, "Live track", 12.0f);
    caption(r.cueLeadCaption, "Cue lead", 12.0f);
    caption(r.trackStatusLabel, {}, 12.0f);
    titled(r.trackStatusLabel, n, " track status");
    r.trackStatusLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    caption(r.guidanceLabel, {}, 13.0f);
    titled(r.guidanceLabel, n, " empty cue guidance");
    r.guidanceLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    r.guidanceLabel.setJustificationType(juce::Justification::centredLeft);

    titled(r.patternBox, n, " pattern");
    r.patternBox.setTooltip("Select a cue, then choose its pattern or variation. With no cue selected, this sets the "
                            "pattern for the next added cue. No immediate MIDI send.");
    r.patternBox.onChange = [this, lane] { patternChosen(lane); };

    titled(r.channelBox, n, " MIDI channel");
    // Item ids are the channel numbers themselves, which channelChosen relies on. ComboBox
    // reserves id 0 for no selection.
    for (int channel = 1; channel <= 16; ++channel)
        r.channelBox.addItem(juce::String(channel), channel);
    r.channelBox.onChange = [this, lane] { channelChosen(lane); };

    titled(r.liveTrackBox, n, " Live track");
    r.liveTrackBox.setTooltip("Assign an existing Live track to this lane. This does not change Live MIDI routing. "
                              "The status checks Live's reported input and monitoring; it does not test audio.");
    r.liveTrackBox.onChange = [this, lane] { liveTrackChosen(lane); };

    r.menuButton.setButtonText("...");
    titled(r.menuButton, n, " menu");
    r.menuButton.setTooltip("Lane details, Setup and lane actions (also right-click the lane title).");
    r.menuButton.onClick = [this, lane]
    {
        if (owner.selectLane)
            owner.selectLane(lane);
        // openLaneMenu takes no lane, so it must only run once this lane is the selected one. If
        // selectLane refused, the menu would otherwise act on another lane.
        if (owner.selectedLane && owner.selectedLane() == lane && owner.openLaneMenu)
            owner.openLaneMenu();
    };

    r.activatorButton.setButtonText(juce::String(n));
    titled(r.activatorButton, n, " activator");
    r.activatorButton.setTooltip("Lane activator: enable or disable cue playback. Hardware may keep playing its "
                                 "current pattern; this does not mute its audio. BSP rows share transport.");
    r.activatorButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffffbd49));
    r.activatorButton.setColour(juce::TextButton::textColourOnId, ui::backgroundColour);
    r.activatorButton.onClick = [this, lane]
    {
        auto* target = master.laneAt(lane);
        if (target == nullptr || !master.laneInUse(lane))
            return;
        {
            // The batch lives to the end of this inner block, so the change and its publishing
            // fall inside it and the sync below runs after it has ended.
            const Lane::StateChangeBatch batch(*target);
            // The new value is the opposite of the lane's own status, not of the button's look,
            // which may be older than the lane; sync then sets the button from the lane.
            target->commands().setEnabled(!target->status().enabled);
            publish();
        }
        sync();
    };

    r.soloButton.setButtonText("S");
    titled(r.soloButton, n, " solo");
    r.soloButton.setTooltip("Solo this lane's cue playback. " + ui::clickText(soloMoreModifier) +
                            " to solo multiple lanes. External hardware audio is not muted.");
    r.soloButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff49a9ef));
    r.soloButton.setColour(juce::TextButton::textColourOnId, ui::backgroundColour);
    r.soloButton.onClick = [this, lane] { soloClicked(lane); };

    titled(r.cueLeadSlider, n, " cue lead");
    r.cueLeadSlider.setSliderStyle(juce::Slider::IncDecButtons);
    r.cueLeadSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 95, 24);
    r.cueLeadSlider.setTextValueSuffix(" qn");
    r.cueLeadSlider.setNumDecimalPlacesToDisplay(3);
    r.cueLeadSlider.setTooltip("Send Rytm pattern changes this many quarter notes before their cue position. 1 qn = "
                               "one quarter note, regardless of the time signature. This is not audio latency "
                               "compensation.");

    // addChildComponent leaves a control hidden. The first sync shows the ones its lane's profile
    // needs.
    for (auto* control : controlsOf(r))
        addChildComponent(control);
}

void Overview::publish()
{
    // Every edit made from a row is announced through lane 0, whichever lane it changed.
    master.lane(0).stateChanged();
}

void Overview::soloClicked(int lane)
{
    auto* target = master.laneAt(lane);
    if (target == nullptr || !master.laneInUse(lane))
        return;
    // Read before the loop below, which clears this lane's solo along with the others. With lanes
    // 1 and 2 soloed, a plain click on 2 clears both and then sets 2 to false, so nothing is
    // soloed; a plain click on 3 leaves only 3. With the modifier held the loop is skipped and
    // only the clicked lane toggles.
    const bool wasSoloed = target->status().solo;
    {
        const Lane::StateChangeBatch batch(*target);
        if (!juce::ModifierKeys::getCurrentModifiers().testFlags(soloMoreModifier))
            for (int other = 0; other < laneCount; ++other)
                if (master.laneInUse(other))
                    master.lane(other).commands().setSolo(false);
        target->commands().setSolo(!wasSoloed);
        publish();
    }
    sync();
}

void Overview::patternChosen(int lane)
{
    // sync itself changes the boxes while it refreshes them; a change that arrives then is no
    // choice of the user and must not be written back to the lane.
    if (syncing)
        return;
    row(lane).shownPattern.forget(); // the next refresh shows the lane's pattern, taken or not
    // Taken before selectLane, since a refresh run by that callback would put the lane's own
    // pattern back into the box and the choice would be lost.
    const int id = row(lane).patternBox.getSelectedId();
    if (owner.selectLane)
        owner.selectLane(lane);
    // The window may refuse the selection. The choice is then dropped, so that no arranger other
    // than the selected lane's gets edited.
    if (!owner.selectedLane || owner.selectedLane() != lane)
        return;
    // Id 0 means that nothing is chosen in the box. Without a cached editor there is no arranger
    // to take the choice, and only the refresh at the end runs.
    if (auto* editor = owner.cachedEditor ? owner.cachedEditor(lane) : nullptr; editor != nullptr && id >= 1)
    {
        auto& arranger = editor->arranger();
        // The arranger's own slot box holds the choice, and syncRow copies it back into the row's
        // box from there. It is set silently, so its change handler does not run on top of the
        // explicit calls below.
        arranger.slotBox.setSelectedId(id, juce::dontSendNotification);
        // With a cue selected the choice is applied as an edit of the arrangement. With none, it
        // just stays in the slot box for the next cue.
        if (arranger.selection())
            arranger.applyEdit(false);
        // Item ids count from 1 and slots from 0, so id 5 is reported as slot 4.
        if (arranger.onPatternSelected)
            arranger.onPatternSelected(id - 1, false);
    }
    sync();
}

void Overview::channelChosen(int lane)
{
    if (syncing)
        return;
    row(lane).shownChannel.forget(); // the next refresh shows the lane's channel, taken or not
    const int channel = row(lane).channelBox.getSelectedId();
    if (owner.selectLane)
        owner.selectLane(lane);
    auto* target = master.laneAt(lane);
    // The channel changes only while the host is stopped, which a negative host position stands
    // for. The box is disabled during playback too, but playback may have started since the last
    // refresh, so the position is asked again here.
    if (target == nullptr || !master.laneInUse(lane) || channel < 1 || target->status().hostPosition >= 0.0)
        return;
    auto* parameter = target->parameterState().getParameter("channel");
    if (parameter == nullptr)
        return;
    const Lane::StateChangeBatch batch(*target);
    // The gesture calls bracket the change, so that the host records it as one complete user edit.
    // The parameter takes a value normalised to 0..1, hence the conversion from the channel
    // number.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(channel)));
    parameter->endChangeGesture();
    publish();
}

void Overview::liveTrackChosen(int lane)
{
    if (syncing)
        return;
    row(lane).shownLiveTrack.forget(); // the next refresh shows the lane's assignment, taken or not
    const int id = row(lane).liveTrackBox.getSelectedId();
    if (owner.selectLane)
        owner.selectLane(lane);
    auto* target = master.laneAt(lane);
    if (target == nullptr || !master.laneInUse(lane))
        return;
    // Nothing and an empty text differ here: an empty text clears the assignment, while nothing
    // leaves the lane as it is. Id 1 clears, id 5 takes liveTracks[3], and id 0 or an id beyond
    // the current list writes nothing.
    std::optional<juce::String> text;
    if (id == 1)
        text = juce::String();
    else if (id >= 2 && static_cast<std::size_t>(id - 2) < live.liveTracks.size())
        text = LiveTrackAssignment::textFor(live.bridgeEpoch, live.liveTracks[static_cast<std::size_t>(id - 2)]);
    if (text)
    {
        // This batch also ends with its block, before the refresh.
        const Lane::StateChangeBatch batch(*target);
        target->commands().setLiveTrackAssignment(*text);
        publish();
    }
    sync();
}

// sync calls this as well, because the lanes in use can change without the overview changing size.
void Overview::resized()
{
    const int width = getWidth();
    int top = rulerHeight;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        // A lane not in use takes no room: with lanes 0 and 3 in use, their rows start at 30 and
        // 178. rowArea finds a row in the same packed order.
        if (!master.laneInUse(lane))
            continue;
        auto& r = rows[static_cast<std::size_t>(lane)];
        // The controls placed from here to the cue lead slider end at x = 294 or before and at 140
        // pixels below the row's top, inside the 306 by 148 pixels of the control column.
        r.titleButton.setBounds(8, top + 8, 186, 24);
        r.activatorButton.setBounds(200, top + 8, 28, 24);
        r.soloButton.setBounds(234, top + 8, 26, 24);
        r.menuButton.setBounds(266, top + 8, 28, 24);
        r.patternCaption.setBounds(8, top + 38, 52, 24);
        r.patternBox.setBounds(68, top + 38, 112, 24);
        r.channelCaption.setBounds(188, top + 38, 22, 24);
        r.channelBox.setBounds(216, top + 38, 78, 24);
        r.liveTrackCaption.setBounds(8, top + 68, 52, 24);
        r.liveTrackBox.setBounds(68, top + 68, 226, 24);
        r.trackStatusLabel.setBounds(8, top + 96, 286, 16);
        r.cueLeadCaption.setBounds(8, top + 116, 52, 24);
        r.cueLeadSlider.setBounds(68, top + 116, 153, 24);
        // High enough in the row that the smallest overview, over an open lower editor, shows it.
        r.guidanceLabel.setBounds(322, top + 40, width < 337 ? 0 : width - 336, 48);
        top += rowHeight;
    }
}

// The lane must be present and readAssignment must have run for it in this sync, since the
// assignment text is taken from the parsed entry.
Overview::RowState Overview::stateOf(int lane, const LaneStatus& status, const juce::String& statusText) const
{
    RowState state;
    const auto* target = &master.lane(lane);
    state.present = true;
    state.profile = status.profileIndex;
    state.selected = owner.selectedLane && owner.selectedLane() == lane;
    state.enabled = status.enabled;
    state.playingEnabled = status.playingEnabled;
    state.solo = status.solo;
    state.stopped = status.hostPosition < 0.0;
    state.channel = static_cast<int>(status.channel);
    state.groupSize = status.clockGroupSize;
    state.ownColour = laneHasOwnColour(*target);
    // Without an own colour this stays 0, so a change of a display colour that the row does not
    // show causes no repaint.
    state.colour = state.ownColour ? target->displayLaneColour().getARGB() : 0;
    state.cueCount = status.cueCount;
    state.arrangementEdits = status.arrangementEditCount;
    state.laneRevision = status.laneRevision;
    state.startBar = status.startBar;
    state.stopBar = status.stopBar;
    // Without an editor the three fields keep their defaults. An editor with no cues reports 0
    // against the default of -1, so its appearing or going away counts as a change as well.
    if (auto* editor = owner.cachedEditor ? owner.cachedEditor(lane) : nullptr)
    {
        const auto& arranger = editor->arranger();
        state.editorCues = static_cast<int>(arranger.cues().count);
        state.editorSelection = arranger.selection() ? static_cast<int>(*arranger.selection()) : -1;
        state.editorSlot = arranger.slotBox.getSelectedId();
    }
    state.assignment = assignments[static_cast<std::size_t>(lane)].text;
    state.status = statusText;
    state.delayedStart = status.delayedStart;
    state.patternStoreRevision = status.patternStoreRevision;
    state.patternContents = target->rytmStore().patternData()->revision;
    return state;
}

// Left out are the enabled and solo settings, the stopped state, the channel, the group size, the
// editor's slot, the assignment and the status text: they show in controls, which repaint
// themselves. A value newly drawn by the strip has to be compared here, or the strip stays stale
// when only that value changes.
bool Overview::RowState::drawsLike(const RowState& other) const
{
    return present == other.present && profile == other.profile && selected == other.selected &&
           playingEnabled == other.playingEnabled && colour == other.colour && ownColour == other.ownColour &&
           cueCount == other.cueCount && arrangementEdits == other.arrangementEdits &&
           laneRevision == other.laneRevision && startBar == other.startBar && stopBar == other.stopBar &&
           editorCues == other.editorCues && editorSelection == other.editorSelection &&
           delayedStart == other.delayedStart && patternStoreRevision == other.patternStoreRevision &&
           patternContents == other.patternContents;
}

juce::Rectangle<int> Overview::rowArea(int lane) const
{
    // The row's place is the lane's position among the present lanes, not its index: with lanes 0
    // and 3 present, lane 3 is at position 1. sync stores the new list before it asks for any
    // area.
    const auto at = std::find(lastPresent.begin(), lastPresent.end(), lane);
    if (at == lastPresent.end())
        return {};
    return {0, TimelineGeometry::rowTop(static_cast<int>(at - lastPresent.begin())), getWidth(),
            TimelineGeometry::rowPitch};
}

std::optional<int> Overview::playLineX(double position) const
{
    const auto view = geometry();
    if (!view.placesPositions())
        return std::nullopt;
    // The position becomes a count of bars from 0: position 10 with a bar length of 4 is 2.5. The
    // range is half open, so a line exactly at the view's end is not drawn.
    const auto play = position / view.barLength();
    if (!(view.viewStart() <= play && play < view.viewEnd()))
        return std::nullopt;
    return view.xOfBar(play);
}

void Overview::repaintTimelineChanges()
{
    // A strip a pixel wider on each side than the line, which covers its antialiased edges at
    // any scale.
    const auto strip = [this](int x) { repaint(x - 2, 0, 5, getHeight()); };
    // The old and the new x are both worked out in the current view. That holds because sync
    // repaints everything and returns early when the range, the bar length or the width changed.
    const auto view = geometry();
    const auto cursorX = [&view](double cursorBar) -> std::optional<int>
    {
        // The cursor counts bars from 1 and the view from 0, so cursor 5.0 lies at 4.0 in the
        // view.
        if (!view.placesBars() || !(view.viewStart() <= cursorBar - 1.0 && cursorBar - 1.0 < view.viewEnd()))
            return std::nullopt;
        return static_cast<int>(std::floor(view.exactXOfBar(cursorBar - 1.0)));
    };
    if (!exactlyEqual(timeline.cursorBar, lastCursorBar))
    {
        // The old strip is repainted to wipe the cursor and the new one to draw it; a place
        // outside the view gives no x and is skipped.
        for (const auto x : {cursorX(lastCursorBar), cursorX(timeline.cursorBar)})
            if (x.has_value())
                strip(*x);
        lastCursorBar = timeline.cursorBar;
    }
    // Lane 0's host position drives the one play line that crosses every row.
    const auto play = master.lane(0).status().hostPosition;
    // Worked out before shownPlayPosition is overwritten, as it is the place of the line now on
    // the screen.
    const auto before = playLineX(shownPlayPosition);
    const auto after = playLineX(play);
    shownPlayPosition = play;
    // Compared in whole pixels: a move that stays on the same pixel repaints nothing.
    if (before != after)
        for (const auto x : {before, after})
            if (x.has_value())
                strip(*x);
}

void Overview::sync()
{
    // The status of each present lane, taken once for the whole sync, and its assignment, parsed
    // only when its text changed; every lane's is read first, since each row's track status
    // compares its assignment with the others'.
    std::array<std::optional<LaneStatus>, laneCount> statuses;
    // A lane that is missing or not in use leaves its status empty, which the loop below takes as
    // the sign to hide its row. Its parsed assignment may then be an old one, so readers have to
    // check laneInUse first.
    for (int lane = 0; lane < laneCount; ++lane)
        if (const auto* target = master.laneAt(lane); target != nullptr && master.laneInUse(lane))
        {
            statuses[static_cast<std::size_t>(lane)] = target->status();
            readAssignment(lane);
        }

    std::array<bool, laneCount> rowChanged{};
    // Makes the boxes' handlers return at once while the rows are refreshed.
    syncing = true;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        const auto i = static_cast<std::size_t>(lane);
        RowState state;
        if (const auto& status = statuses[i])
        {
            const auto statusText = trackStatus(lane, *status);
            state = stateOf(lane, *status, statusText);
            syncRow(lane, *status, statusText);
        }
        else
            for (auto* control : controlsOf(rows[i]))
                control->setVisible(false);
        // Compared before the new state is moved over the old one. An absent lane has a default
        // state, whose present flag differs from that of a row shown before.
        rowChanged[i] = !state.drawsLike(lastState[i]);
        lastState[i] = std::move(state);
    }
    syncing = false;
    resized();

    // A new lane set or view moves everything; otherwise only the rows whose strip draws
    // something else, and the cursor's and play line's strips.
    const std::array<double, 4> view{timeline.viewStartBar, timeline.viewEndBar, master.lane(0).status().barLength,
                                     static_cast<double>(getWidth())};
    auto present = presentLanes();
    // The first sync repaints everything, since there is no earlier state to compare with.
    const bool whole = !synced || view != lastView || present != lastPresent;
    synced = true;
    lastView = view;
    lastPresent = std::move(present);
    if (whole)
    {
        // The full repaint draws the cursor and the play line too, so their places are only noted
        // for the next comparison.
        lastCursorBar = timeline.cursorBar;
        shownPlayPosition = master.lane(0).status().hostPosition;
        repaint();
        return;
    }
    for (int lane = 0; lane < laneCount; ++lane)
        if (rowChanged[static_cast<std::size_t>(lane)])
            repaint(rowArea(lane));
    repaintTimelineChanges();
}

void Overview::syncRow(int lane, const LaneStatus& status, const juce::String& statusText)
{
    auto& r = rows[static_cast<std::size_t>(lane)];
    auto* target = &master.lane(lane);
    const int profileIndex = status.profileIndex;
    const auto& profile = profileAt(profileIndex);
    const bool grouped = status.clockGroupSize >= 1;
    const bool stopped = status.hostPosition < 0.0;
    auto* editor = owner.cachedEditor ? owner.cachedEditor(lane) : nullptr;

    // The slider is bound to the lane's parameter once its lane exists; the lane stays with the
    // master from then on.
    if (r.cueLeadAttachment == nullptr)
    {
        // In Row the attachment is declared after the slider and is therefore destroyed before it,
        // as it needs the slider to detach itself.
        r.cueLeadAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            target->parameterState(), "lead", r.cueLeadSlider);
        // Set after the attachment, which installs a text function of its own when it is made. 0.5
        // then reads "0.500", and updateText applies this to the value already shown.
        r.cueLeadSlider.textFromValueFunction = [](double value) { return juce::String(value, 3); };
        r.cueLeadSlider.updateText();
    }

    // Each control is shown or hidden once, so that a refresh that finds nothing changed moves
    // nothing on the screen.
    const bool transportOnly = profile.transportOnly();
    const bool cueLead = showsCueLead(profile, profileIndex, status.clockGroupSize);
    for (auto* control :
         {static_cast<juce::Component*>(&r.titleButton), static_cast<juce::Component*>(&r.menuButton),
          static_cast<juce::Component*>(&r.activatorButton), static_cast<juce::Component*>(&r.soloButton),
          static_cast<juce::Component*>(&r.trackStatusLabel)})
        control->setVisible(true);
    r.guidanceLabel.setVisible(status.cueCount == 0);
    r.cueLeadCaption.setVisible(cueLead);
    r.cueLeadSlider.setVisible(cueLead);
    for (auto* control :
         {static_cast<juce::Component*>(&r.patternCaption), static_cast<juce::Component*>(&r.patternBox),
          static_cast<juce::Component*>(&r.channelCaption), static_cast<juce::Component*>(&r.channelBox)})
        control->setVisible(!transportOnly);
    // A lane in a clock group has no Live track choice; its status line reports the shared
    // transport's output instead.
    r.liveTrackCaption.setVisible(!transportOnly && !grouped);
    r.liveTrackBox.setVisible(!transportOnly && !grouped);

    r.activatorButton.setToggleState(status.enabled, juce::dontSendNotification);
    // The lit state follows the lane's own setting and the strength follows playingEnabled, so a
    // button can be lit and faded at once.
    r.activatorButton.setAlpha(status.playingEnabled ? 1.0f : 0.45f);
    r.soloButton.setToggleState(status.solo, juce::dontSendNotification);

    r.guidanceLabel.setText(guidanceFor(profile), juce::dontSendNotification);

    const bool selected = owner.selectedLane && owner.selectedLane() == lane;
    r.titleButton.setButtonText(nameOf(profile));
    r.titleButton.setToggleState(selected, juce::dontSendNotification);
    if (profile.custom != nullptr && grouped)
        r.titleButton.setTooltip(juce::String::fromUTF8(profile.custom->definitionName.c_str()) + " / " +
                                 nameOf(profile));
    else
        r.titleButton.setTooltip(titleTooltip);

    juce::Colour face = selected ? selectedTitleFace : titleFace;
    juce::Colour text = ui::textColour;
    if (laneHasOwnColour(*target))
    {
        const auto colour = target->displayLaneColour();
        // The title is written in the lane's full colour on a darkened face of the same hue; the
        // selected lane keeps 34% of the brightness against 20%.
        face = colour.withMultipliedBrightness(selected ? 0.34f : 0.2f);
        text = colour;
    }
    // Both toggle states get the same colours, because the selection is already worked into the
    // face.
    r.titleButton.setColour(juce::TextButton::buttonColourId, face);
    r.titleButton.setColour(juce::TextButton::buttonOnColourId, face);
    r.titleButton.setColour(juce::TextButton::textColourOffId, text);
    r.titleButton.setColour(juce::TextButton::textColourOnId, text);

    const bool cueSelected = editor != nullptr && editor->arranger().selection().has_value();
    juce::String patternCaption = "New cue";
    if (cueSelected)
        patternCaption = profile.bsp() || profile.custom != nullptr || profileIndex == 0 ? "Pattern" : "Variation";
    r.patternCaption.setText(patternCaption, juce::dontSendNotification);

    // The list is rebuilt only when the profile changes, so an open or half-made choice is not
    // disturbed by each refresh. Slot 0 has id 1, and patternChosen undoes that offset.
    if (r.shownProfile != profileIndex)
    {
        r.shownProfile = profileIndex;
        r.patternBox.clear(juce::dontSendNotification);
        for (int slot = 0; slot < profile.patternCount; ++slot)
            r.patternBox.addItem(patternLabel(profileIndex, slot), slot + 1);
        // Clearing the box made the remembered value void, so it is forgotten before the first
        // slot is shown.
        r.shownPattern.forget();
        r.shownPattern.show(1);
    }
    // A box's choice on its way to its handler stays until the lane's own value changes.
    if (editor != nullptr)
        r.shownPattern.show(editor->arranger().slotBox.getSelectedId());

    r.shownChannel.show(static_cast<int>(status.channel));
    r.channelBox.setEnabled(stopped);

    fillLiveTracks(r);
    showAssignment(r, assignmentOf(lane));

    r.trackStatusLabel.setText(statusText, juce::dontSendNotification);
    r.trackStatusLabel.setTooltip(statusTooltip);
    // The colour hangs on the opening words of trackStatus's text, so rewording "Input matches"
    // there means changing it here. A muted destination has the same opening and gets the same
    // colour.
    r.trackStatusLabel.setColour(juce::Label::textColourId,
                                 statusText.startsWith("Input matches") ? matchingStatusColour : ui::mutedColour);
}

void Overview::fillLiveTracks(Row& r)
{
    auto key = trackListKeyOf(live);
    // A filled box holds at least "Not assigned", so an empty one has not been filled yet and is
    // filled whatever the key.
    if (key == r.trackListKey && r.liveTrackBox.getNumItems() > 0)
        return;
    r.trackListKey = std::move(key);
    r.liveTrackBox.clear(juce::dontSendNotification);
    r.shownLiveTrack.forget();
    // Id 1 is no assignment and track k has id k + 2; liveTrackChosen and showAssignment count the
    // same way.
    r.liveTrackBox.addItem("Not assigned", 1);
    for (std::size_t k = 0; k < live.liveTracks.size(); ++k)
        r.liveTrackBox.addItem(trackItemText(live.liveTracks[k], k), static_cast<int>(k) + 2);
}

void Overview::readAssignment(int lane)
{
    auto& entry = assignments[static_cast<std::size_t>(lane)];
    auto text = master.lane(lane).texts().liveTrackAssignment();
    // A new entry has an empty text and no assignment, so a lane without an assignment is never
    // parsed.
    if (text == entry.text)
        return;
    // Parsed before the text is moved into the entry, which leaves the local one unusable.
    entry.assignment = LiveTrackAssignment::parse(text);
    entry.text = std::move(text);
}

void Overview::showAssignment(Row& r, const std::optional<LiveTrackAssignment>& assignment)
{
    int id = 1;
    // Track ids are compared only within one epoch; after a change of epoch the same id may belong
    // to a different track.
    if (assignment && assignment->epoch == live.bridgeEpoch && !live.liveTracks.empty())
        for (std::size_t k = 0; k < live.liveTracks.size(); ++k)
            if (live.liveTracks[k]["id"].toString() == assignment->id)
                id = static_cast<int>(k) + 2;
    // An assignment not found in the present list still shows its saved name, as "Saved: Bass",
    // instead of looking unassigned.
    if (id == 1 && assignment && assignment->name.isNotEmpty())
        r.shownLiveTrack.showText("Saved: " + assignment->name);
    else
        r.shownLiveTrack.show(id);
}

// The checks run from the broadest obstacle to the narrowest and the first that applies gives the
// text, so each one may rely on those before it having passed.
juce::String Overview::trackStatus(int lane, const LaneStatus& status) const
{
    const auto& target = master.lane(lane);
    const auto& profile = profileAt(status.profileIndex);

    if (status.clockGroupSize >= 1)
    {
        if (status.outputOwnedElsewhere)
            return "Shared transport | Choose group output";
        return status.hardwarePortStatus == DirectMidiOutput::ready ? "Shared transport | MIDI port open"
                                                                    : "Shared transport | Choose group output";
    }
    if (profile.transportOnly())
        return status.hardwarePortStatus == DirectMidiOutput::ready ? "Clock output open"
                                                                    : "Choose clock output in Connections";

    const auto& assignment = assignmentOf(lane);
    if (!assignment || assignment->id.isEmpty())
        return profile.hardware() && status.directRouting ? "Hardware Direct MIDI | no Live track assigned"
                                                          : "Assign a Live destination track";
    if (!live.bridgeOnline)
        return "Saved assignment | Live offline";
    if (assignment->epoch != live.bridgeEpoch)
        return "Saved assignment | reselect after Set reload";

    // Looks for another lane in use that sends to the same track. Assignments from another epoch
    // do not count, since their ids cannot be compared with this one.
    for (int other = 0; other < laneCount; ++other)
    {
        if (other == lane || !master.laneInUse(other))
            continue;
        const auto& theirs = assignmentOf(other);
        if (theirs && theirs->epoch == live.bridgeEpoch && theirs->id == assignment->id)
            return "Shared destination | check for competing cues";
    }

    // Points into the link state's list, so it is good only as long as that list is left alone,
    // which holds for this call.
    const juce::var* track = nullptr;
    for (const auto& entry : live.liveTracks)
        if (entry["id"].toString() == assignment->id)
        {
            track = &entry;
            break;
        }
    if (track == nullptr)
        return "Assigned track missing | select another";
    // Such a lane does not play through the track's input, so the input checks below would say
    // nothing about it.
    if (profile.hardware() && status.directRouting)
        return "Track assigned | playback uses hardware Direct MIDI";
    if (!live.trackRouting)
        return "Assigned | bridge update needed for input check";
    const auto monitoring = integerField(*track, "monitoring");
    // 0 passes by itself and 1 only with the track armed. A missing or non-integer value equals
    // neither and asks for the setting.
    if (!(monitoring == 0 || (monitoring == 1 && flag(*track, "armed"))))
        return "Assigned | set Monitor In (or arm Auto)";

    const auto inputType = (*track)["input_type"].toString();
    const auto inputChannel = (*track)["input_channel"].toString();
    const juce::String mismatch = "Assigned | MIDI input does not match this lane";
    // Lanes above 0 are recognised by their own port name as the track's input; lane 0 is
    // recognised by the name of the track that hosts the plug-in.
    if (lane > 0)
    {
        if (inputType != target.texts().lanePortName())
            return mismatch;
        if (!inputChannel.equalsIgnoreCase("All Channels"))
            return "Assigned | choose All Channels to verify input";
    }
    else
    {
        juce::String hostName;
        for (const auto& entry : live.liveTracks)
            if (entry["id"].toString() == live.hostTrack)
                hostName = entry["name"].toString();
        // The input is given by name alone, so the host track's name must occur exactly once in
        // the list; with two tracks of that name a match would prove nothing.
        int named = 0;
        for (const auto& entry : live.liveTracks)
            if (hostName.isNotEmpty() && entry["name"].toString() == hostName)
                ++named;
        if (hostName.isEmpty() || named != 1 || inputType != hostName || !inputChannel.containsIgnoreCase("quillmarch"))
            return mismatch;
    }
    return flag(*track, "muted") ? "Input matches | destination is muted" : "Input matches | Live reported";
}

juce::String Overview::patternLabel(int profileIndex, int slot)
{
    // The full qualification is needed: the bare name would find this member first and call itself
    // without end.
    return kestrova::tamberlin::patternLabel(profileIndex, slot);
}

bool Overview::laneHasOwnColour(const Lane& lane)
{
    // A negative override means that no colour was chosen, so 0 is already a choice.
    if (lane.status().clockGroupSize >= 1 || lane.status().colourOverride >= 0)
        return true;
    const auto* custom = profileAt(lane.status().profileIndex).custom;
    return custom != nullptr && custom->hasColour;
}

} // namespace kestrova::tamberlin
