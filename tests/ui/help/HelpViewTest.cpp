// The help view as the lane editor uses it: configured for a lane, searched, closed and acted on
// through its controls and keys; the lane routing topic of lanes 2 to 8; and the article's blocks
// as its text form lays them out.

#include "ui/help/HelpView.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "ui/help/HelpArticle.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::tamberlin::test::help_view_test
{
namespace
{
using Kind = HelpArticle::Kind;

// Holds one view wired to counters. The clipboard is declared before the view that is built on it,
// so it is constructed first and destroyed last.
struct Fixture
{
    Fixture()
    {
        // The layout test's expected numbers rest on this 960 by 620 size, such as the close
        // button's right edge at 816 + 132 = 948, 12 pixels inside the width.
        view.setSize(960, 620);
        view.onClose = [this] { ++closed; };
        view.onAction = [this](int code) { actions.push_back(code); };
    }

    // The article's text is the title, a blank line and the body, so everything before the first
    // line break is the title.
    juce::String shownTitle() const { return view.article.getText().upToFirstOccurrenceOf("\n", false, false); }
    juce::String shownId() const
    {
        // selectedTopic() is an index into topics(), or -1 when no topic matches. It has to be
        // tested before the cast, which would turn -1 into a huge index; an empty id stands for
        // nothing shown.
        return view.selectedTopic() < 0 ? juce::String() : view.topics()[static_cast<size_t>(view.selectedTopic())].id;
    }
    // Types a search as the search box's change callback hands it on.
    void search(const juce::String& text)
    {
        // The false keeps the box from sending its own change message, so the direct call below
        // runs the filter once and at once, without the message loop.
        view.searchBox.setText(text, false);
        view.searchBox.onTextChange();
    }

    TestClipboard clipboard;
    HelpView view{clipboard};
    int closed = 0;
    std::vector<int> actions;
};

// Reduces the blocks to their kinds in layout order, so that a whole article can be compared with
// one list; the title's block comes first.
std::vector<Kind> kindsOf(const HelpArticle& article)
{
    std::vector<Kind> kinds;
    for (const auto& block : article.blocks())
        kinds.push_back(block.kind);
    return kinds;
}
} // namespace

TEST(HelpView, ConfigureShowsTheAskedTopicOrTheFirst)
{
    Fixture f;
    struct Case
    {
        const char* topic;
        const char* shownId;
    };
    // An empty id and an unknown one both fall back to the first topic. The empty one follows
    // "rest" on the same view, so it also shows that configure does not hold on to the topic shown
    // before.
    const Case cases[] = {
        {"rest", "rest"}, {"", "basics"}, {"no-such-topic", "basics"}, {"live-transport", "live-transport"}};
    for (const auto& c : cases)
    {
        f.view.configure(0, c.topic, "Lane 1 - Elektron Analog Rytm");
        EXPECT_EQ(f.shownId(), c.shownId) << c.topic;
        // Row and topic index agree here because no search is active and each topic has its row.
        // Under a filter a row has to be mapped through visibleRows().
        EXPECT_EQ(f.view.topicList.getSelectedRow(), f.view.selectedTopic()) << c.topic;
        EXPECT_EQ(f.view.actionButton.getButtonText(),
                  f.view.topics()[static_cast<size_t>(f.view.selectedTopic())].actionLabel);
    }
    EXPECT_EQ(f.view.contextLabel.getText(), "Lane 1 - Elektron Analog Rytm");
    EXPECT_EQ(f.view.topics().back().id, "live-transport");
    EXPECT_EQ(f.view.topics().size(), 24u);
    // The row count is what the list draws from. Without a search it equals the number of topics.
    EXPECT_EQ(f.view.getNumRows(), 24);
}

TEST(HelpView, SearchFiltersTitlesAndBodiesAndKeepsTheChosenTopic)
{
    Fixture f;
    f.view.configure(0, "clips", {});

    f.view.searchBox.setText("zzz", true); // the box tells the view through a posted message
    // The message arrives only when the loop runs, so the test pumps until the list is empty. It
    // stops here on a timeout, since the checks below need the filter applied.
    ASSERT_TRUE(pumpUntil([&] { return f.view.getNumRows() == 0; }));
    EXPECT_EQ(f.view.getNumRows(), 0);
    EXPECT_EQ(f.view.selectedTopic(), -1);
    EXPECT_EQ(f.view.article.getText(), "No matching tasks\n\nTry routing, clips, start or pattern.");
    EXPECT_FALSE(f.view.actionButton.isVisible());
    // The handler is called directly because a hidden button cannot be clicked. It must cope with
    // the selected index -1 and report no action.
    f.view.actionButton.onClick();
    EXPECT_TRUE(f.actions.empty()) << "nothing is shown, so nothing is acted on";

    // The empty result left the remembered topic id alone, so clearing the search finds "clips"
    // again although selectedTopic() was -1 in between.
    f.search({});
    EXPECT_EQ(f.shownId(), "clips") << "the topic shown before comes back";
    EXPECT_TRUE(f.view.actionButton.isVisible());

    // Blanks around the search and its letter case do not count: "  CLIPS " finds what "clips"
    // would.
    f.search("  CLIPS ");
    // With more than one match, seeing "clips" below means the earlier choice was kept and not
    // just that a single row was left.
    ASSERT_GT(f.view.getNumRows(), 1);
    EXPECT_EQ(f.shownId(), "clips");
    // visibleRows() holds indexes into topics() in row order, so each entry leads straight to its
    // topic. A match may be in the title or in the body.
    for (const auto index : f.view.visibleRows())
    {
        const auto& topic = f.view.topics()[static_cast<size_t>(index)];
        EXPECT_TRUE((topic.title + " " + topic.body).containsIgnoreCase("clips")) << topic.id;
    }

    // A search that hides the shown topic shows the first match, which is then remembered.
    f.search("Read library");
    ASSERT_EQ(f.view.getNumRows(), 1);
    EXPECT_EQ(f.shownId(), "discovery");
    EXPECT_EQ(f.view.selectedId(), "discovery");
    // Clearing the search does not bring "clips" back: the fallback to the first match replaced
    // the remembered id.
    f.search({});
    EXPECT_EQ(f.shownId(), "discovery");

    // Bodies count: "pattern" finds topics whose titles lack it.
    f.search("pattern");
    // Turns true as soon as one listed topic lacks the word in its title, which leaves its body as
    // the only reason for the match.
    bool bodyOnly = false;
    for (const auto index : f.view.visibleRows())
        bodyOnly = bodyOnly || !f.view.topics()[static_cast<size_t>(index)].title.containsIgnoreCase("pattern");
    EXPECT_TRUE(bodyOnly);

    // Choosing a row shows it.
    f.view.topicList.selectRow(f.view.getNumRows() - 1);
    EXPECT_EQ(f.view.selectedTopic(), f.view.visibleRows().back());
}

TEST(HelpView, TheButtonsAndKeysCallTheLaneEditor)
{
    Fixture f;
    f.view.configure(0, "notes", {});
    f.view.actionButton.onClick();
    f.view.topicList.selectRow(2); // routing
    f.view.actionButton.onClick();
    // The action code belongs to the topic shown when the button is clicked: first that of
    // "notes", then that of the row chosen after it, in this order.
    EXPECT_EQ(f.actions, (std::vector<int>{helpAction::transferTools, helpAction::connections}));

    f.view.closeButton.onClick();
    EXPECT_EQ(f.closed, 1);
    // The return value tells the caller whether the key was used up. Escape is, and it runs the
    // same onClose as the button, so the count goes from 1 to 2.
    EXPECT_TRUE(f.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(f.closed, 2);
    // The search box has an Escape handler of its own because a focused text editor gets the key
    // before the view does. It must lead to the same close.
    f.view.searchBox.onEscapeKey();
    EXPECT_EQ(f.closed, 3);
    EXPECT_FALSE(f.view.keyPressed(juce::KeyPress('a'))) << "other keys go to the parent";
    EXPECT_EQ(f.closed, 3);

    // Calling an empty std::function throws, so the view has to test both callbacks before it uses
    // them. The clicks below pass only if it does.
    f.view.onClose = nullptr;
    f.view.onAction = nullptr;
    f.view.closeButton.onClick();
    f.view.actionButton.onClick();
    EXPECT_TRUE(f.view.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "Escape is consumed all the same";

    // commandModifier is the Command key on macOS and Ctrl elsewhere, so one key press covers each
    // platform's copy shortcut.
    const juce::KeyPress copy('c', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE(f.view.article.keyPressed(copy));
    EXPECT_EQ(f.clipboard.text, f.view.article.getText());
    EXPECT_TRUE(f.clipboard.text.startsWith("Connect the Analog Rytm\n\n"));
    // Emptied first, so that a wrong copy by either key below would show. The letter C without the
    // modifier and the modifier with another letter must both be left unhandled.
    f.clipboard.text = {};
    EXPECT_FALSE(f.view.article.keyPressed(juce::KeyPress('c')));
    EXPECT_FALSE(f.view.article.keyPressed(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(f.clipboard.text.isEmpty());
}

TEST(HelpView, ALaneWithAVirtualPortGetsItsRoutingTopicFirst)
{
    Fixture f;
    const juce::String port = "Quillmarch AB12CD34 Lane 3";
    // The second pass repeats the first on the same view. If configure kept the topics of the pass
    // before, the added routing topic would pile up and the count would no longer be 19.
    for (int again = 0; again < 2; ++again)
    {
        f.view.configure(5, "silent", "Lane 3 - Roland Cloud TR-808");
        f.view.useVirtualRoute(port);
        ASSERT_EQ(f.view.topics().size(), 19u) << "configure starts afresh";
        // "silent" was asked for, yet the routing topic is shown: useVirtualRoute runs after
        // configure and moves the selection to it. The two have to be called in this order.
        EXPECT_EQ(f.shownId(), "master-routing");
        EXPECT_EQ(f.shownTitle(), "Route this master instrument lane");
        EXPECT_EQ(f.view.actionButton.getButtonText(), "Open Connections");
    }
    int laneLines = 0;
    for (const auto& block : f.view.article.blocks())
        if (block.kind == Kind::laneLine)
        {
            ++laneLines;
            EXPECT_NE(block.layout.getNumLines(), 0);
        }
    // The port name stands alone as a paragraph of the article, and just that paragraph becomes a
    // lane line; the same name inside a sentence would not.
    EXPECT_EQ(laneLines, 1);
    EXPECT_TRUE(f.view.article.getText().contains("\n\n" + port + "\n\n"));

    // Gives the body of the topic with this id, or an empty string for an unknown one. An empty
    // body would satisfy each "does not contain" check below, so every such check has a "contains"
    // check on the same topic beside it.
    auto bodyOf = [&](const char* id)
    {
        for (const auto& topic : f.view.topics())
            if (topic.id == id)
                return topic.body;
        return juce::String();
    };
    EXPECT_TRUE(bodyOf("silent").contains("MIDI From '" + port + "', All Channels (input Track enabled)"));
    EXPECT_FALSE(bodyOf("silent").contains("MIDI From Quillmarch, lower chooser Quillmarch"));
    EXPECT_TRUE(
        bodyOf("routing").contains("set MIDI From to the virtual input '" + port +
                                   "'. Enable Track for this INPUT in Live Settings > MIDI; keep output Sync off."));
    EXPECT_TRUE(bodyOf("routing").contains("Use All Channels in the lower chooser."));
    EXPECT_FALSE(bodyOf("routing").contains("rather than the track's raw MIDI input"));

    // Without a following useVirtualRoute call the texts that name the port are gone again, so the
    // replacements of the earlier passes did not stick.
    f.view.configure(5, "silent", {});
    EXPECT_EQ(f.shownId(), "silent") << "lane 1 keeps the plain texts";
    EXPECT_TRUE(bodyOf("silent").contains("MIDI From Quillmarch, lower chooser Quillmarch"));
}

TEST(HelpView, LaysOutItsControlsAtItsSize)
{
    Fixture f;
    f.view.configure(0, {}, "Lane 1");
    // The numbers follow from a 12 pixel margin: 960 - 12 - 132 = 816 for the button's left edge,
    // and the title fills the space from 12 up to it.
    EXPECT_EQ(f.view.closeButton.getBounds(), juce::Rectangle<int>(816, 12, 132, 32));
    EXPECT_EQ(f.view.titleLabel.getBounds(), juce::Rectangle<int>(12, 12, 804, 32));
    EXPECT_EQ(f.view.contextLabel.getBounds(), juce::Rectangle<int>(12, 44, 936, 34));
    EXPECT_EQ(f.view.searchBox.getBounds(), juce::Rectangle<int>(12, 86, 250, 32));
    // The list ends at 126 + 482 = 608, which is the height of 620 less the margin. The action
    // button ends there too, at 570 + 38.
    EXPECT_EQ(f.view.topicList.getBounds(), juce::Rectangle<int>(12, 126, 250, 482));
    EXPECT_EQ(f.view.actionButton.getBounds(), juce::Rectangle<int>(280, 570, 132, 38));
    // The article's column starts 18 pixels right of the list, at 12 + 250 + 18 = 280, and ends at
    // 948. Its bottom edge at 86 + 474 = 560 leaves 10 pixels above the action button.
    EXPECT_EQ(f.view.articleViewport.getBounds(), juce::Rectangle<int>(280, 86, 668, 474));
    // The article is 16 pixels narrower than its viewport: 668 - 16 = 652.
    EXPECT_EQ(f.view.article.getWidth(), 652);

    f.view.setSize(380, 300);
    // 380 - 280 - 12 leaves 88. Taking 16 off would give the article 72, so its lower limit of 100
    // applies and it is wider than the viewport.
    EXPECT_EQ(f.view.articleViewport.getWidth(), 88);
    EXPECT_EQ(f.view.article.getWidth(), 100) << "never narrower than 100";
    // The fixed columns do not fit into 20 pixels, so plain subtraction would give negative sizes.
    // Every child has to end up at zero or more.
    f.view.setSize(20, 20);
    for (auto* child : f.view.getChildren())
        EXPECT_GE(child->getWidth(), 0);
}

TEST(HelpArticle, TurnsTheTextFormIntoBlocks)
{
    TestClipboard clipboard;
    HelpArticle article(clipboard);
    // The width has to be set before the article, since the blocks are laid out to it. The height
    // of 10 does not matter, as the layout sets its own.
    article.setSize(700, 10);
    struct Case
    {
        const char* name;
        const char* body;
        std::vector<Kind> kinds; // after the title
        const char* marker;      // of the first step, when there is one
    };
    // Each line of a body is sorted on its own, even inside a paragraph. One or two digits, a stop
    // and a blank make a step, so "10. Ten." is one while "100. No." and "1.No." are text. "[x]
    // no" is no checklist entry and, being short without a closing stop, falls through to heading.
    // The long line has 78 characters and no stop, so its length alone makes it text. A trouble
    // box needs more than a leading "If", as the last line of that case shows.
    const Case cases[] = {
        {"steps and checklist", "1. One.\n10. Ten.\n[ ] Tick", {Kind::step, Kind::step, Kind::checklist}, "1"},
        {"three digits or no blank give no step",
         "100. No.\n1.No.\n[x] no",
         {Kind::paragraph, Kind::paragraph, Kind::heading},
         ""},
        {"a short line without a closing stop is a heading",
         "Required settings\n\nSentence.",
         {Kind::heading, Kind::paragraph},
         ""},
        {"a line ending in a colon is text", "Check this:", {Kind::paragraph}, ""},
        {"a long line is text",
         "A line that runs on for more than sixty-nine characters without a full stop at",
         {Kind::paragraph},
         ""},
        {"result and trouble boxes",
         "Expected result: it plays.\n\nIf nothing happens: check.\n\nIf the Rytm differs: read.\n\nIf it does not "
         "stop: x.",
         {Kind::expected, Kind::trouble, Kind::trouble, Kind::paragraph},
         ""},
        {"diagram and lane line",
         "[ Quillmarch ] --> MIDI\n\nQuillmarch AB12CD34 Lane 3\n\nQuillmarch Lane\nsecond",
         {Kind::diagram, Kind::laneLine, Kind::heading, Kind::heading},
         ""},
        {"empty parts are skipped", "\n\n\n\nOne.\n\n", {Kind::paragraph}, ""},
    };
    for (const auto& c : cases)
    {
        article.setArticle("Title", c.body);
        auto kinds = kindsOf(article);
        ASSERT_FALSE(kinds.empty()) << c.name;
        EXPECT_EQ(kinds.front(), Kind::title) << c.name;
        // The title is checked for every case here and then dropped, so that the table lists only
        // what the body gives.
        kinds.erase(kinds.begin());
        EXPECT_EQ(kinds, c.kinds) << c.name;
        if (*c.marker != 0)
        {
            // Block 0 is the title, so the first step is block 1. Its marker is the bare number
            // without the stop.
            EXPECT_EQ(article.blocks()[1].marker, c.marker) << c.name;
        }
    }

    article.setArticle("Title", "Expected result: it plays.");
    const auto& box = article.blocks()[1];
    // The box's text starts with a heading in a smaller font, so the first run of its first line
    // carries that size.
    EXPECT_EQ(box.layout.getLine(0).runs.getFirst()->font.getHeight(), 12.5f) << "the box's heading";
    EXPECT_EQ(box.textBounds.getY(), box.bounds.getY() + 16.0f);
    // 22 is the article's side margin and 18 the box's own inset, so the text starts at 40.
    EXPECT_EQ(box.textBounds.getX(), 22.0f + 18.0f);
    EXPECT_EQ(article.getTitle(), "Help instructions");
    // Title and description are what JUCE hands to screen readers. The description holds the whole
    // text, because the painted blocks cannot be read by them.
    EXPECT_EQ(article.getDescription(), "Title\n\nExpected result: it plays.");
}

TEST(HelpArticle, FitsItsWidthAndHeight)
{
    TestClipboard clipboard;
    HelpArticle article(clipboard);
    const juce::String body = "1. A step that is long enough to wrap onto a second line at a narrow width of the "
                              "article, and then some more words.\n\nExpected result: done.";
    article.setSize(900, 10);
    article.setArticle("Title", body);
    // 900 less the two margins of 22 would be 856, so the cap of 760 decides.
    EXPECT_EQ(article.blocks()[0].bounds.getWidth(), 760.0f) << "the text never gets wider than 760";
    EXPECT_EQ(article.blocks()[0].bounds.getX(), 22.0f);
    const auto& last = article.blocks().back();
    // The article sizes itself to its content: the last block's bottom plus 20 and 4 pixels,
    // rounded to a whole number. Only the height is set this way; the width stays as given.
    EXPECT_EQ(article.getHeight(), static_cast<int>(std::round(last.bounds.getBottom() + 20.0f + 4.0f)));
    EXPECT_EQ(article.getWidth(), 900);

    const auto wideHeight = article.getHeight();
    // Passing the current height changes just the width, so any change in height afterwards comes
    // from the new layout.
    article.setSize(300, article.getHeight());
    EXPECT_EQ(article.blocks()[0].bounds.getWidth(), 300.0f - 44.0f);
    EXPECT_GT(article.getHeight(), wideHeight) << "a narrower article is taller";
    const auto& step = article.blocks()[1];
    EXPECT_GE(step.bounds.getHeight(), 32.0f);
    // A step's text is set in by 42 pixels past the margin, which leaves room for its number. The
    // height checked above never drops below 32, even for one line of text.
    EXPECT_EQ(step.textBounds.getX(), 22.0f + 42.0f);

    const auto narrowHeight = article.getHeight();
    const auto blocks = article.blocks().size();
    article.setSize(79, narrowHeight);
    EXPECT_EQ(article.blocks().size(), blocks) << "below 80 pixels the layout stays";
    EXPECT_EQ(article.getHeight(), narrowHeight);
    // Still 300 - 44 = 256, the width from the last layout, since 79 is one pixel under the limit
    // and no new layout ran.
    EXPECT_EQ(article.blocks()[0].bounds.getWidth(), 300.0f - 44.0f);
}

TEST(HelpArticle, ControlNamesStandOutInRegularText)
{
    TestClipboard clipboard;
    HelpArticle article(clipboard);
    // The last argument asks for regular text, in which the names of controls are set in bold by
    // themselves.
    const auto string = article.styled("Set MIDI From to Tracks, then Sync.", 15.5f, juce::Colours::white, false);
    std::vector<juce::String> bold;
    const juce::String text = string.getText();
    // Each attribute covers a range of the text with one font, so cutting the text at the bold
    // ranges gives the words that stand out.
    for (int i = 0; i < string.getNumAttributes(); ++i)
    {
        const auto& attribute = string.getAttribute(i);
        if (attribute.font.getTypefaceStyle() == "Bold")
            bold.push_back(text.substring(attribute.range.getStart(), attribute.range.getEnd()));
    }
    // A name is found inside a longer word as well: "Tracks" gives a bold "Track" and leaves the
    // "s" regular.
    EXPECT_EQ(bold, (std::vector<juce::String>{"MIDI From", "Track", "Sync"}));

    const auto heading = article.styled("MIDI From", 17.0f, juce::Colours::white, true);
    // Text that is bold throughout needs no names picked out, so "MIDI From" stays one range with
    // one font.
    EXPECT_EQ(heading.getNumAttributes(), 1);
    EXPECT_EQ(heading.getAttribute(0).font.getTypefaceStyle(), "Bold");
    EXPECT_EQ(heading.getAttribute(0).font.getTypefaceName(), "Space Grotesk");
}

} // namespace kestrova::tamberlin::test::help_view_test
