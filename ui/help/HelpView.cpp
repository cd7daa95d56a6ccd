/*
 * Shows the searchable help page: a topic list on the left, the chosen article on the right and a
 * button that leads to the task. configure() loads the topics, and useVirtualRoute() may then
 * rewrite them for a lane with its own MIDI input. Both end in filter(), which rebuilds the list
 * of matching indices and selects a row. That selection comes back through selectedRowsChanged(),
 * which fills the article and the action button. Rows therefore reach a topic in two steps, from
 * row to visible to loaded, and any change to loaded must be followed by filter().
 */
#include "ui/help/HelpView.h"

#include "ui/look/Drawing.h"
#include "ui/look/Palette.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour rowColour(0xff1c1d21);
const juce::Colour selectedRowColour(0xff2b5359);

// Builds the extra article for a lane with its own virtual input, with the port name set as a
// paragraph of its own so it can be read off exactly. The id must stay equal to the one
// useVirtualRoute() puts in wanted, or the article would not be picked by id.
HelpTopic masterRoutingTopic(const juce::String& portName)
{
    return {"master-routing", "Route this master instrument lane",
            "Why this connection\n\nUse the separate lane input so identical control-note numbers on different "
            "instruments do not collide. A virtual MIDI input is a software cable into Live: it does not carry "
            "audio. Assigning the destination track names it for checks; MIDI From and Monitor In make the real "
            "playback connection. Live clip transfers use the bridge independently, so they do not require "
            "switching playback routes.\n\nThis lane's dedicated MIDI input in Live is:\n\n" +
                portName +
                "\n\n1. Enable Track for this INPUT in Live Settings > Link, Tempo & MIDI. Keep Sync off for virtual "
                "outputs.\n2. On the destination instrument track, select this exact port under MIDI From, All "
                "Channels, Monitor In. Keep Live Delay Compensation ON and Reduced Latency When Monitoring OFF. Do "
                "not select the master Quillmarch track: its host MIDI output carries only the original lane.\n3. For "
                "Roland set Position Lock to DAW OFF; TB-303 also needs Keyboard OFF.\n\nExpected result: only this "
                "lane controls this instrument, even when other lanes send identical control-note numbers. Each lane "
                "has its own cues, Start marker, optional song Stop marker (Rytm requires owned Direct MIDI "
                "transport) and settings. Virtual-port playback/export must run in real time; offline rendering does "
                "not drive virtual MIDI. Port-open status does not verify Live routing or instrument response.\n\nFor "
                "Rytm hardware Direct MIDI, use the hardware port in Setup > Connections instead; the virtual port is "
                "for Live-routed destinations.",
            helpActionLabel(helpAction::connections), helpAction::connections};
}
} // namespace

HelpView::HelpView(ui::Clipboard& clipboard) : article(clipboard)
{
    setName("Task help");
    setWantsKeyboardFocus(true);

    titleLabel.setText("Help - choose a task", juce::dontSendNotification);
    titleLabel.setFont(article.font(20.0f, true));
    titleLabel.setColour(juce::Label::textColourId, ui::textColour);
    contextLabel.setFont(article.font(14.0f, false));
    contextLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    // A minimum scale of 1 keeps long context lines from being squeezed horizontally.
    contextLabel.setMinimumHorizontalScale(1.0f);

    searchBox.pasteFrom(clipboard);
    searchBox.setTitle("Search help");
    searchBox.setFont(article.font(15.0f, false));
    searchBox.setTextToShowWhenEmpty("Search tasks, routing, clips...", ui::mutedColour);
    searchBox.setIndents(10, 8);
    searchBox.onTextChange = [this] { filter(); };
    // While the search box has the focus it takes Escape itself, so closing is wired here as well
    // as in keyPressed().
    searchBox.onEscapeKey = [this] { close(); };

    articleViewport.setName("Help article scroll area");
    articleViewport.setScrollBarsShown(true, false);
    // The false leaves ownership with this view, because article is a member and must not be
    // deleted by the viewport.
    articleViewport.setViewedComponent(&article, false);

    topicList.setName("Help topics");
    topicList.setModel(this);
    topicList.setRowHeight(44);
    topicList.setColour(juce::ListBox::backgroundColourId, ui::panelColour);
    topicList.setColour(juce::ListBox::outlineColourId, ui::lineColour);
    topicList.setOutlineThickness(1);

    closeButton.setButtonText("Close help");
    closeButton.setTitle("Close help");
    closeButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff1c1d21));
    closeButton.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffb8c7d1));
    closeButton.onClick = [this] { close(); };

    actionButton.setTitle("Open task controls");
    actionButton.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    actionButton.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
    actionButton.onClick = [this]
    {
        // shown is -1 while no article is selected, so the index is checked before it is used.
        if (shown >= 0 && onAction)
            onAction(loaded[static_cast<size_t>(shown)].action);
    };

    addAndMakeVisible(titleLabel);
    addAndMakeVisible(searchBox);
    addAndMakeVisible(topicList);
    addAndMakeVisible(articleViewport);
    addAndMakeVisible(closeButton);
    // Added hidden; selectedRowsChanged() reveals it once there is a topic whose action it can
    // carry.
    addChildComponent(actionButton);
    addAndMakeVisible(contextLabel);
}

HelpView::~HelpView()
{
    // The list holds a plain pointer to this view, so it is cleared before members and base
    // classes are destroyed and no callback can reach a half-destroyed model.
    topicList.setModel(nullptr);
}

void HelpView::configure(int profileIndex, const juce::String& topicId, const juce::String& contextLine)
{
    loaded = helpTopics(profileIndex);
    loaded.push_back(liveTransportTopic());
    contextLabel.setText(contextLine, juce::dontSendNotification);
    // Clearing without a change message keeps filter() from running while wanted still holds the
    // previous topic; the call below does it once, with everything set.
    searchBox.setText({}, false);
    wanted = topicId;
    filter();
}

// Needs the topics from configure(), and a later configure() discards these edits. Call it once
// per configure(), since each call puts another routing topic in front.
void HelpView::useVirtualRoute(const juce::String& portName)
{
    // The replacements match whole phrases exactly, so rewording one in the topic texts leaves
    // that step unchanged without any error. With port "Lane 2" the last one yields "MIDI From
    // 'Lane 2', All Channels (input Track enabled)".
    for (auto& topic : loaded)
        topic.body =
            topic.body
                .replace("In the lower chooser select Quillmarch itself, rather than the track's raw MIDI input.",
                         "Use All Channels in the lower chooser.")
                .replace("set MIDI From to the Quillmarch track.",
                         "set MIDI From to the virtual input '" + portName +
                             "'. Enable Track for this INPUT in Live Settings > MIDI; keep output Sync off.")
                .replace("MIDI From Quillmarch, lower chooser Quillmarch",
                         "MIDI From '" + portName + "', All Channels (input Track enabled)");
    // Inserting in front shifts every index held in visible and shown; filter() below rebuilds
    // them.
    loaded.insert(loaded.begin(), masterRoutingTopic(portName));
    wanted = "master-routing";
    filter();
}

void HelpView::filter()
{
    visible.clear();
    const auto search = searchBox.getText().trim();
    // The search is one case-insensitive substring, not separate words, and blank input matches
    // everything. If only topics 1 and 4 match, visible is {1, 4} and row 1 means loaded[4].
    for (size_t i = 0; i < loaded.size(); ++i)
        if (search.isEmpty() || (loaded[i].title + " " + loaded[i].body).containsIgnoreCase(search))
            visible.push_back(static_cast<int>(i));
    topicList.updateContent();

    // Stays on the wanted topic if it survived the search, otherwise falls back to the first row.
    // The fallback selection then becomes the wanted topic, whereas a search with no matches
    // leaves wanted alone, so clearing it returns to the earlier article.
    int row = 0;
    for (size_t r = 0; r < visible.size(); ++r)
        if (loaded[static_cast<size_t>(visible[r])].id == wanted)
        {
            row = static_cast<int>(r);
            break;
        }

    // Selecting a row that is already selected gives no callback, yet the same row number may now
    // stand for another topic. Deselecting first forces selectedRowsChanged() to run.
    topicList.deselectAllRows();
    shown = -1;
    if (visible.empty())
    {
        article.setArticle("No matching tasks", "Try routing, clips, start or pattern.");
        articleViewport.setViewPosition(0, 0);
        actionButton.setVisible(false);
    }
    else
    {
        topicList.selectRow(row);
    }
    topicList.repaint();
}

int HelpView::getNumRows()
{
    return static_cast<int>(visible.size());
}

void HelpView::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows beyond the last one when the list is taller than its contents.
    if (row < 0 || row >= getNumRows())
        return;
    g.fillAll(selected ? selectedRowColour : rowColour);
    g.setColour(ui::lineColour);
    g.fillRect(0, height - 1, width, 1);
    g.setColour(ui::textColour);
    g.setFont(article.font(14.0f, false));
    ui::drawFittedText(g, loaded[static_cast<size_t>(visible[static_cast<size_t>(row)])].title,
                       juce::Rectangle<int>(8, 0, std::max(width - 16, 0), height), juce::Justification::centredLeft, 2,
                       1.0f);
}

void HelpView::selectedRowsChanged(int row)
{
    // Deselecting reports row -1, which must leave wanted untouched because filter() still relies
    // on it.
    if (row < 0 || row >= getNumRows())
        return;
    shown = visible[static_cast<size_t>(row)];
    const auto& topic = loaded[static_cast<size_t>(shown)];
    wanted = topic.id;
    article.setArticle(topic.title, topic.body);
    articleViewport.setViewPosition(0, 0);
    actionButton.setButtonText(topic.actionLabel);
    actionButton.setVisible(true);
}

void HelpView::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
}

// Slices the area from the outside in, so the order of the cuts sets the layout. At 900 x 600 the
// inner area is 876 x 576, the list column takes 250, and the article viewport gets 608 x 454.
void HelpView::resized()
{
    auto inner = getLocalBounds().reduced(12);

    auto top = inner.removeFromTop(32);
    closeButton.setBounds(top.removeFromRight(132));
    titleLabel.setBounds(top);

    contextLabel.setBounds(inner.removeFromTop(34));
    inner.removeFromTop(8);

    auto left = inner.removeFromLeft(std::min(inner.getWidth(), 250));
    searchBox.setBounds(left.removeFromTop(32));
    left.removeFromTop(8);
    topicList.setBounds(left);

    inner.removeFromLeft(18);
    auto right = inner;
    auto buttonRow = right.removeFromBottom(38);
    actionButton.setBounds(buttonRow.removeFromLeft(std::min(right.getWidth(), 132)));
    right.removeFromBottom(10);
    articleViewport.setBounds(right);
    // Only the width is set here, 16 less than the viewport but at least 100; the article keeps
    // its current height.
    article.setSize(std::max(articleViewport.getWidth() - 16, 100), article.getHeight());
}

bool HelpView::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    return false;
}

// Only notifies the owner through onClose; without a handler nothing happens.
void HelpView::close()
{
    if (onClose)
        onClose();
}

} // namespace kestrova::tamberlin
