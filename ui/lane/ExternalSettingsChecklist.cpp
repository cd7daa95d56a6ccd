/*
 * Turns the facts of a lane into a numbered list of settings to be made elsewhere, and shows that
 * list in a scrolling panel. externalChecklist picks the items by instrument and route and adds a
 * key; setItems joins both into one text and rebuilds the rows only when that text differs from
 * the shown one. resized then decides which rows carry a place heading and stacks them, measuring
 * each with the same layout function that paints it. The text widths and heading offsets in Row
 * therefore have to agree with the heights computed in resized.
 */
#include "ui/lane/ExternalSettingsChecklist.h"

#include "instruments/InstrumentProfile.h"
#include "ui/look/Drawing.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour brightText{0xffedf3f5};
const juce::Colour softText{0xffb8c7d1};
// The list lies under the panel's title and note and over its count line.
constexpr int listTop = 76;
// Together they take 118 pixels: a panel 400 high leaves 282 for the list. The note ends at 62,
// above the list, and the count line starts 8 below it.
constexpr int listBelow = 42;

juce::String text(std::string_view view)
{
    return juce::String::fromUTF8(view.data(), static_cast<int>(view.size()));
}

// Via Live the list has five items, on the direct route three, or six with a delayed start.
// Neighbours with the same place share one heading, so the order of the calls also shapes the
// groups.
void addRytm(std::vector<ExternalSettingsChecklist::Item>& out, const ChecklistFacts& lane, bool direct)
{
    if (!direct)
    {
        const juce::String track = "Rytm forwarding track in Live";
        out.push_back({track, "MIDI From: the Quillmarch plug-in output",
                       "Use a separate MIDI track listening to this Quillmarch track."});
        out.push_back({track, "Monitor: In", "The track's In / Auto / Off monitor controls"});
        out.push_back({track, "MIDI To: the Rytm hardware port",
                       "Match the destination channel to Rytm Program Change receive."});
        out.push_back(
            {"Clock / transport setup", "Choose exactly one clock and transport source",
             "Quillmarch forwards pattern selections in this mode; review Live / Overbridge sync ownership."});
    }
    else
    {
        out.push_back({"Ableton Live", "Sync: OFF for the Rytm MIDI output",
                       "Settings > Link, Tempo & MIDI > the Rytm hardware output"});
        out.push_back({"Elektron Overbridge", lane.delayedStart ? "Sync mode: No Sync" : "Sync mode: Clock + Transport",
                       "Open the Rytm Overbridge plug-in's sync settings."});
        if (lane.delayedStart)
        {
            // These apply only when Quillmarch sends the transport itself; otherwise the
            // Overbridge item above names clock and transport as its sync mode.
            out.push_back({"Analog Rytm", "Clock Receive: ON", "Global Settings > MIDI Config > Sync"});
            out.push_back({"Analog Rytm", "Transport Receive: ON", "Global Settings > MIDI Config > Sync"});
            out.push_back({"MIDI routing", "Use one dedicated Rytm clock / transport output",
                           "Quillmarch owns transport here; keep other clock and transport sources off."});
        }
    }
    // Needed on both routes. The channel is part of the text, so a new channel renews the list
    // although the key does not contain it.
    out.push_back({"Analog Rytm", "Program Change receive channel: " + juce::String(lane.channel),
                   "Global Settings > MIDI Config > Channels; match Quillmarch's MIDI channel."});
}

// Takes no facts: the list is the same for each route and start mode.
void addSq1(std::vector<ExternalSettingsChecklist::Item>& out)
{
    out.push_back({"Ableton Live", "Track / Sync / Remote: OFF for SQ-1 CTRL",
                   "Settings > Link, Tempo & MIDI > Output: SQ-1 CTRL. Quillmarch sends directly."});
    out.push_back({"Korg SQ-1", "USB: connected to this computer",
                   "Choose SQ-1 CTRL above. SQ-1 MIDI OUT is the physical DIN passthrough."});
    out.push_back({"Korg SQ-1", "SYNC IN: unplugged", "Leave the hardware SYNC IN socket empty for USB MIDI clock."});
    out.push_back({"Korg SQ-1", "Set the steps, resolution and playback direction",
                   "Use the hardware Sequencer Mode knob; Parallel Turn runs forward and back."});
}

// One fixed list for every profile that counts as a BeatStep Pro sequencer, whichever of them the
// lane plays.
void addBsp(std::vector<ExternalSettingsChecklist::Item>& out)
{
    out.push_back({"Ableton Live", "BSP output Track / Sync / Remote: OFF",
                   "Settings > Link, Tempo & MIDI. Quillmarch owns the shared clock and transport."});
    out.push_back({"Other applications", "Disconnect Rigworks; close MIDI Control Center",
                   "Do this before starting Quillmarch playback. Other apps can still send competing MIDI."});
    out.push_back({"BeatStep Pro", "Sync source: USB; Auto-sync: OFF",
                   "Use the BSP sync button while stopped; check Auto-sync in MIDI Control Center. Quillmarch does "
                   "not change these switches."});
    out.push_back({"BeatStep Pro", "Song Mode: OFF; each sequencer has its own MIDI receive channel",
                   "In MIDI Control Center, check SEQ 1 / SEQ 2 / DRUM receive channels and match the three "
                   "Quillmarch rows. Starting values are 1 / 2 / 10."});
    out.push_back({"BeatStep Pro", "PRST LNK unlit; review Wait to Load Pattern",
                   "On the BSP, the PRST LNK button must be dark. Choose linking in Quillmarch Setup > Playback. In "
                   "MIDI Control Center, Wait to Load Pattern chooses immediate changes or waiting until a pattern "
                   "ends."});
    out.push_back({"Pattern lengths", "Recall and export the matching project in MCC, then close MCC",
                   "Import the .beatsteppro file above. Never Store To the BSP for a metadata import. Reimport after "
                   "changing lengths or timing."});
    out.push_back({"CV / Gate", "Keep BSP pitch CV and Gate directly connected to PRO-1",
                   "Quillmarch sends clock and pattern choices, not the sequence notes. Audio returns through the "
                   "interface."});
}

// Serves the built-in instruments that none of the other lists claims. The first lane gets four
// items; a secondary lane gets seven, because its own virtual port has to be switched on and
// chosen in Live. A note table adds one more.
void addRoland(std::vector<ExternalSettingsChecklist::Item>& out, const ChecklistFacts& lane,
               const InstrumentProfile& profile)
{
    const auto name = text(profile.name);
    const juce::String track = "Roland instrument track in Live";
    if (lane.secondaryLane)
    {
        out.push_back({"Ableton Live", "Track: ON for this lane's MIDI input",
                       "Settings > Link, Tempo & MIDI > Input: " + lane.lanePortName});
        out.push_back({"Ableton Live", "Sync: OFF for this lane's MIDI port", "Settings > Link, Tempo & MIDI"});
    }
    out.push_back(
        {track, "MIDI From: " + (lane.secondaryLane ? lane.lanePortName : "the Quillmarch track / plug-in MIDI output"),
         "Use a separate track containing the Roland instrument."});
    if (lane.secondaryLane)
        out.push_back({track, "Input channel: All Channels", "The channel selector below MIDI From"});
    out.push_back({track, "Monitor: In", "The track's In / Auto / Off monitor controls"});
    out.push_back({name, "Position Lock to DAW: OFF", "Inside the Roland plug-in's sequencer controls"});
    if (profile.noteTable)
        out.push_back({"Roland Cloud TB-303", "Keyboard: OFF", "Inside the TB-303 plug-in"});
    out.push_back({name, "Load the native pattern you want to arrange",
                   "Quillmarch cues select variations inside this loaded pattern."});
}
} // namespace

// The setup lines come first for every instrument. A profile that is not built in gets at most one
// more item and returns early; a built-in one goes on to the list of its family.
ExternalChecklist externalChecklist(const ChecklistFacts& lane)
{
    const auto& profile = profileAt(lane.profileIndex);
    // Indices 0 to 11 are built in. Any other index needs a custom definition, or the instrument
    // counts as unresolved.
    const auto builtIn = lane.profileIndex >= 0 && lane.profileIndex < 12;
    const auto unresolved = !builtIn && profile.custom == nullptr;
    const auto name =
        profile.custom != nullptr ? juce::String::fromUTF8(profile.custom->definitionName.c_str()) : text(profile.name);
    // A clock group always sends directly. Outside a group the routing flag matters only for
    // hardware, so a software instrument with the flag set is still treated as routed through
    // Live.
    const auto direct = lane.inClockGroup || (profile.hardware() && lane.directRouting);

    ExternalChecklist list;
    // The lines stand under the instrument's name and have no hint of where to find the setting.
    for (const auto& line : lane.setupLines)
        list.items.push_back({name, line, {}});

    if (!builtIn)
    {
        // At most one of these applies. A custom instrument that owns its group, or sends directly
        // outside one, adds nothing beyond its setup lines.
        if (unresolved)
            list.items.push_back({"Instrument definition", "Unavailable", lane.definitionProblem});
        else if (!lane.inClockGroup && !direct)
            list.items.push_back({"Ableton Live", "Route MIDI to the receiving track",
                                  lane.secondaryLane
                                      ? "Enable Track for " + lane.lanePortName + " and choose it as the track input."
                                      : juce::String("Choose this Quillmarch plug-in output as the "
                                                     "track input.")});
        else if (lane.inClockGroup && !lane.ownsClockGroup)
            list.items.push_back({"Shared MIDI output", "Choose the output on the clock owner",
                                  lane.ownerMissing ? juce::String("The clock owner is missing from this group.")
                                                    : lane.ownerProfileName});
        // The name is enough as a key here, because setItems also compares the items themselves.
        list.key = name;
        return list;
    }

    const auto key = text(profile.key);
    if (key == "rytm")
        addRytm(list.items, lane, direct);
    else if (key == "sq1")
        addSq1(list.items);
    else if (profile.bsp())
        addBsp(list.items);
    else
        addRoland(list.items, lane, profile);
    // The SQ-1 is left out of the two audio alignment items; the other built-in instruments end
    // with them.
    if (key != "sq1")
    {
        list.items.push_back({"Ableton Live audio alignment", "Delay Compensation: ON", "Live's Options menu"});
        list.items.push_back({"Ableton Live audio alignment", "Reduced Latency When Monitoring: OFF",
                              "Live's Options menu; used for monitored sequencer playback"});
    }
    // A direct Rytm lane without delayed start gives "rytm:0:1:" followed by the owner's output
    // id. Another output therefore renews the list and scrolls it to the top even when the items
    // read the same.
    list.key = key + ":" + (lane.delayedStart ? "1" : "0") + ":" + (direct ? "1" : "0") + ":" + lane.ownerOutputId;
    return list;
}

// Copies the item, so the row does not depend on the list it came from. Its texts and number are
// constant; a changed list gets new rows.
ExternalSettingsChecklist::Row::Row(const Item& item, const juce::Font& textFont, int position)
    : place(item.place), setting(item.setting), how(item.how), font(textFont), number(position)
{
}

// Used for measuring and for painting, so both wrap the text alike. The 48 pixels are 38 to the
// left of the text and 10 to its right: a row of 300 wraps at 252. Rows narrower than 89 wrap at
// 40, which keeps the width positive.
juce::TextLayout ExternalSettingsChecklist::Row::layout(int width) const
{
    juce::AttributedString text;
    text.append(setting + "\n", font, brightText);
    text.append(how, font.withHeight(14.0f), softText);
    text.setLineSpacing(4.0f);
    juce::TextLayout laidOut;
    laidOut.createLayout(text, static_cast<float>(width < 89 ? 40 : width - 48));
    return laidOut;
}

void ExternalSettingsChecklist::Row::paint(juce::Graphics& g)
{
    // The heading takes 30 pixels, the same amount that resized takes off a row without one.
    const auto top = showPlace ? 36 : 6;
    if (showPlace)
    {
        g.setFont(font.withHeight(15.0f));
        g.setColour(juce::Colour(0xff35c4d4));
        ui::drawText(g, place, juce::Rectangle<int>(4, 0, getWidth() - 8, 26), juce::Justification::centredLeft, true);
    }
    g.setColour(juce::Colour(0xff303b42));
    g.drawHorizontalLine(getHeight() - 1, 36.0f, static_cast<float>(getWidth()));
    g.setColour(juce::Colour(0xff27454b));
    g.fillEllipse(0.0f, static_cast<float>(top), 28.0f, 28.0f);
    g.setFont(font.withHeight(14.0f));
    g.setColour(juce::Colour(0xffa6e5ed));
    ui::drawText(g, juce::String(number), juce::Rectangle<int>(0, top, 28, 28), juce::Justification::centred, false);
    // Drawn with the width that layout subtracts, to the right of the number's circle.
    layout(getWidth())
        .draw(g, juce::Rectangle<float>(38.0f, static_cast<float>(top), static_cast<float>(getWidth() - 48),
                                        static_cast<float>(getHeight() - (showPlace ? 30 : 0))));
}

ExternalSettingsChecklist::ExternalSettingsChecklist()
{
    setName("Required external settings");
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(14);
    // The false leaves content with this panel, which holds it as a member; the viewport must not
    // delete it.
    viewport.setViewedComponent(&content, false);
    addAndMakeVisible(viewport);
}

// Members are destroyed in reverse order, so content would go before the viewport that shows it.
// The viewport lets go of it first, and then the rows leave while their parent still exists.
ExternalSettingsChecklist::~ExternalSettingsChecklist()
{
    viewport.setViewedComponent(nullptr, false);
    while (!items.empty())
        items.pop_back();
}

// Cheap to call on every refresh: an unchanged list returns after the comparison and keeps its
// rows and scroll position.
void ExternalSettingsChecklist::setItems(const juce::String& key, const std::vector<Item>& list)
{
    // Every text of every item goes in, so a change that the key does not name, such as another
    // channel or port name, is noticed too.
    auto joined = key;
    for (const auto& item : list)
        joined << "\n" << item.place << "|" << item.setting << "|" << item.how;
    if (joined == shownText)
        return;
    shownText = joined;
    while (!items.empty())
        items.pop_back();
    int number = 0;
    for (const auto& item : list)
    {
        items.push_back(std::make_unique<Row>(item, rowFont, ++number));
        content.addAndMakeVisible(*items.back());
    }
    // A new list starts at its top, as the old position could lie anywhere in it.
    viewport.setViewPosition(0, 0);
    // Called by hand, because the panel's own size has not changed and nothing else would place
    // the new rows.
    resized();
    repaint();
}

void ExternalSettingsChecklist::resized()
{
    viewport.setBounds(12, listTop, std::max(getWidth() - 24, 0), std::max(getHeight() - listTop - listBelow, 0));
    // Leaves room for the 14 pixel scroll bar and 2 more. A panel 400 wide gives a viewport of 376
    // and rows of 360; the rows do not get narrower than 80.
    const auto rowWidth = viewport.getWidth() < 97 ? 80 : viewport.getWidth() - 16;
    auto y = 0;
    juce::String previous;
    for (const auto& row : items)
    {
        // Only direct neighbours are compared, so a place that returns after another one gets its
        // heading again.
        row->showPlace = row->place != previous;
        previous = row->place;
        const auto textHeight = static_cast<int>(std::ceil(row->layout(rowWidth).getHeight()));
        // A text 50.2 high counts as 51 and makes a row of 95 with heading or 65 without. The
        // minimum of 42 gives 86 or 56.
        const auto height = std::max(42, textHeight) + 44 - (row->showPlace ? 0 : 30);
        row->setBounds(0, y, rowWidth, height);
        y += height + 6;
    }
    // The height includes the gap of 6 after the last row. Setting it is what gives the viewport
    // its scroll range.
    content.setSize(rowWidth, y);
}

int ExternalSettingsChecklist::wholeHeight() const noexcept
{
    // Valid for the width of the last layout, since narrower rows wrap into more lines. Two rows
    // of 86 and 56 make a content of 154 and a result of 272.
    return listTop + content.getHeight() + listBelow;
}

void ExternalSettingsChecklist::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff1c2227));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 7.0f);
    g.setFont(titleFont);
    g.setColour(brightText);
    ui::drawText(g, "Required outside Quillmarch", juce::Rectangle<int>(16, 12, getWidth() - 32, 24),
                 juce::Justification::centredLeft, true);
    g.setFont(rowFont.withHeight(14.0f));
    g.setColour(softText);
    ui::drawText(g, "Apply these settings in the named app or device.",
                 juce::Rectangle<int>(16, 40, getWidth() - 32, 22), juce::Justification::centredLeft, true);
    // Placed from the bottom edge, so it stays in the strip that listBelow keeps free at any panel
    // height.
    ui::drawText(
        g, juce::String(static_cast<int>(items.size())) + " settings to review  |  Scroll to see the complete list",
        juce::Rectangle<int>(16, getHeight() - 34, getWidth() - 32, 24), juce::Justification::centredLeft, true);
}

} // namespace kestrova::tamberlin
