// The help topics of every instrument: each set's topics in order with their buttons, the texts
// that depend on the profile, the decision parts, and checks over every article: none empty,
// every reference to another topic names one in the same list, and keys and folders are this
// platform's.

#include "ui/help/HelpTopics.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "platform/UserFolders.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/help/HelpArticle.h"
#include "ui/help/HelpView.h"
#include "ui/look/Shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::help_topics_test
{
namespace
{
// Keeps order and repeats, so comparing two results checks the sequence as well as the members.
std::vector<std::string> idsOf(const std::vector<HelpTopic>& topics)
{
    std::vector<std::string> ids;
    for (const auto& topic : topics)
        ids.push_back(topic.id.toStdString());
    return ids;
}

// Returns a pointer into the list, or null when the id is absent. A call on a temporary list, as
// in find(helpTopics(9), "editor")->body, is good only to the end of that expression; to keep the
// pointer, name the list first.
const HelpTopic* find(const std::vector<HelpTopic>& topics, const juce::String& id)
{
    for (const auto& topic : topics)
        if (topic.id == id)
            return &topic;
    return nullptr;
}

// Parses the fixture document on each call and returns a profile index that helpTopics takes like
// a built-in one.
int customProfile()
{
    return InstrumentDefinition::parse(text(runtimeDocument("help.topics.mono", 1))).runtimeProfile(0);
}

// Every list a lane can show, named: the built-in profiles, the unresolved one and a custom one.
struct NamedList
{
    // Labels failures, and the article test also builds its lookup keys from it, so "custom" and
    // the "bsp" prefix have to match the entries there.
    std::string name;
    int profile;
};

std::vector<NamedList> everyList()
{
    std::vector<NamedList> lists;
    // The position in instrumentProfiles is itself the profile number passed to helpTopics.
    for (int index = 0; index < builtInProfileCount; ++index)
        lists.push_back({std::string(instrumentProfiles[static_cast<size_t>(index)].key), index});
    lists.push_back({"unresolved", unresolvedProfileIndex});
    lists.push_back({"custom", customProfile()});
    return lists;
}

// The list a help view holds: the set and "live-transport".
std::vector<HelpTopic> viewList(int profile)
{
    auto topics = helpTopics(profile);
    // Makes each list one longer than the set itself: the 23 Rytm topics become 24.
    topics.push_back(liveTransportTopic());
    return topics;
}

// The order is part of what is tested, so a topic that is added or moved has to be changed here
// too. The same list is expected wherever the profile number names no usable instrument.
const std::vector<std::string> rytmIds = {"basics",
                                          "timeline-actions",
                                          "routing",
                                          "opening",
                                          "rest",
                                          "native",
                                          "audition",
                                          "notes",
                                          "track-link",
                                          "master",
                                          "first",
                                          "clips",
                                          "export",
                                          "timeline",
                                          "start",
                                          "stop",
                                          "silent",
                                          "presets",
                                          "rytm-audio-timing",
                                          "discovery",
                                          "cue-meaning",
                                          "timing-choice",
                                          "route-choice"};
// Shared by the TR and CR-78 profiles; the TB-303 list is derived from it by leaving out one
// topic.
const std::vector<std::string> rolandIds = {
    "basics",     "timeline-actions", "routing",      "variations", "track-link", "master", "first",
    "clips",      "export",           "timeline",     "start",      "stop",       "silent", "presets",
    "audio-outs", "cue-meaning",      "timing-choice"};
} // namespace

// Compares the ids of each set with a written list, including profile numbers that have no set of
// their own, and then checks the list sizes with the transport topic added.
TEST(HelpTopics, EachProfileGetsItsSetInOrder)
{
    auto tb303Ids = rolandIds;
    // The id has to be present in rolandIds, since erasing at end() is undefined behaviour.
    tb303Ids.erase(std::find(tb303Ids.begin(), tb303Ids.end(), "audio-outs"));
    const std::vector<std::string> bspIds = {
        "basics", "timeline-actions", "routing", "lengths", "editor", "start", "link", "loops", "patterns"};
    const std::vector<std::string> sq1Ids = {"basics", "routing", "start", "direction"};
    const std::vector<std::string> definitionIds = {"routing", "timeline"};

    struct Case
    {
        const char* name;
        int profile;
        // A reference, so the lists named in the table have to outlive it. The locals above and
        // the constants at namespace scope do.
        const std::vector<std::string>& ids;
    };
    // The rows from "unresolved" to "an empty custom slot" pin the fallback: a number with no
    // instrument behind it gets the Rytm set, not an empty list or an error.
    const Case cases[] = {
        {"rytm", 0, rytmIds},
        {"tb303", 1, tb303Ids},
        {"tr606", 2, rolandIds},
        {"tr808", 5, rolandIds},
        {"tr909", 6, rolandIds},
        {"cr78", 7, rolandIds},
        {"sq1", 8, sq1Ids},
        {"bsp-seq1", 9, bspIds},
        {"bsp-seq2", 10, bspIds},
        {"bsp-drum", 11, bspIds},
        {"unresolved", unresolvedProfileIndex, rytmIds},
        {"beyond the last index", lastProfileIndex + 76, rytmIds},
        {"a negative index", -3, rytmIds},
        {"an empty custom slot", lastProfileIndex, rytmIds},
        {"a custom definition", customProfile(), definitionIds},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(helpTopics(c.profile)), c.ids) << c.name;

    // One more than the ids in each set: 23, 17, 16, 9, 4 and 2 topics give 24, 18, 17, 10, 5 and
    // 3.
    EXPECT_EQ(viewList(0).size(), 24u);
    EXPECT_EQ(viewList(5).size(), 18u);
    EXPECT_EQ(viewList(1).size(), 17u);
    EXPECT_EQ(viewList(9).size(), 10u);
    EXPECT_EQ(viewList(8).size(), 5u);
    EXPECT_EQ(viewList(customProfile()).size(), 3u);
}

// Works in three passes: the label of each code, the code of chosen topics, and then the topics of
// all lists, to see that the label stored in a topic agrees with its code.
TEST(HelpTopics, EveryActionCodeHasOneLabelAndReachesItsPage)
{
    struct Code
    {
        int code;
        const char* label;
    };
    // Codes 5 and 6 lie between used ones yet have no label. The rows for 10 and -1 cover values
    // outside the range, which give an empty label too.
    const Code codes[] = {{0, "Go to Arranger"},
                          {1, "Open Playback"},
                          {2, "Open Connections"},
                          {3, "Open Configurations"},
                          {4, "Open REST setup"},
                          {5, ""},
                          {6, ""},
                          {7, "Open Live clip tools"},
                          {8, "Open Pattern Editor"},
                          {9, "Open Transfer tools"},
                          {10, ""},
                          {-1, ""}};
    for (const auto& c : codes)
        EXPECT_EQ(helpActionLabel(c.code), c.label) << c.code;

    // The topic of each list that takes the user to each page.
    struct Reach
    {
        int profile;
        const char* id;
        int code;
    };
    // The same id may lead to different pages: "stop" opens Playback for profile 0 and the
    // Arranger for profile 5, so a row needs the profile as well as the id.
    const Reach reaches[] = {
        {0, "basics", helpAction::arranger},
        {0, "opening", helpAction::playback},
        {0, "routing", helpAction::connections},
        {0, "presets", helpAction::configurations},
        {0, "rest", helpAction::restSetup},
        {0, "clips", helpAction::liveClipTools},
        {0, "native", helpAction::patternEditor},
        {0, "notes", helpAction::transferTools},
        {0, "stop", helpAction::playback},
        {5, "stop", helpAction::arranger},
        {5, "variations", helpAction::arranger},
        {5, "audio-outs", helpAction::connections},
        {9, "lengths", helpAction::patternEditor},
        {9, "link", helpAction::playback},
        {8, "direction", helpAction::arranger},
        {8, "start", helpAction::playback},
        {customProfile(), "routing", helpAction::connections},
        {customProfile(), "timeline", helpAction::arranger},
    };
    for (const auto& r : reaches)
    {
        // The list is kept in a variable because the pointer found below refers into it.
        const auto topics = helpTopics(r.profile);
        const auto* topic = find(topics, r.id);
        // Has to stop the test, as the next line follows the pointer.
        ASSERT_NE(topic, nullptr) << r.profile << " " << r.id;
        EXPECT_EQ(topic->action, r.code) << r.profile << " " << r.id;
    }

    for (const auto& list : everyList())
        for (const auto& topic : viewList(list.profile))
        {
            // These two codes have no label, so a topic using one would show a button without
            // text.
            EXPECT_NE(topic.action, 5) << list.name << " " << topic.id;
            EXPECT_NE(topic.action, 6) << list.name << " " << topic.id;
            EXPECT_TRUE(helpActionLabel(topic.action).isNotEmpty()) << list.name << " " << topic.id;
            // The topic carries its own copy of the label, which could drift from the code it
            // stands beside.
            EXPECT_EQ(topic.actionLabel, helpActionLabel(topic.action)) << list.name << " " << topic.id;
        }
}

// The topics the lane editor opens from its pages, each to the article it shows in that lane's
// help; a topic a set lacks opens the set's first topic.
TEST(HelpTopics, TheLinkedTopicsOpenTheirArticles)
{
    // Declared before the view that is given it, so it is destroyed after the view.
    TestClipboard clipboard;
    HelpView view(clipboard);
    view.setSize(900, 600);
    struct Link
    {
        int profile;
        const char* id;
        const char* title;
    };
    // Some rows ask for a topic the set lacks and expect the first one instead. For profile 5
    // "native" gives "Patterns, cues and lanes", while the custom set, which begins with
    // "routing", gives "Connect the instrument".
    const Link links[] = {
        {0, "first", "Create your first cue arrangement"},
        {0, "timeline", "Move, name and navigate cues"},
        {0, "native", "Edit a native Rytm pattern"},
        {0, "start", "Start the instrument later in the song"},
        {0, "presets", "Save settings and song changes"},
        {0, "rest", "Add silent REST bars"},
        {0, "routing", "Connect the Analog Rytm"},
        {0, "master", "Control multiple instruments from one master"},
        {5, "routing", "Connect Roland Cloud TR-808 in Live"},
        {1, "routing", "Connect Roland Cloud TB-303 in Live"},
        {5, "start", "Start the instrument later in the song"},
        {5, "native", "Patterns, cues and lanes"},
        {5, "rest", "Patterns, cues and lanes"},
        {8, "direction", "Change SQ-1 playback direction"},
        {8, "start", "Set when the SQ-1 plays"},
        {8, "routing", "Connect the Korg SQ-1 over USB"},
        {8, "first", "Patterns, cues and lanes"},
        {9, "start", "Start and Stop all three sequencers"},
        {9, "routing", "Connect the BeatStep Pro"},
        {9, "timeline", "Patterns, cues and lanes"},
        {customProfile(), "routing", "Connect the instrument"},
        {customProfile(), "timeline", "Place pattern cues"},
        {customProfile(), "first", "Connect the instrument"},
        {0, "live-transport", "Play and Stop Ableton"},
    };
    for (const auto& link : links)
    {
        // One view serves all rows, so each call also has to replace the article left by the row
        // before.
        view.configure(link.profile, link.id, "Lane 1");
        // The blank line after the title is part of the match, so a longer title that merely
        // begins the same way does not pass.
        EXPECT_TRUE(view.article.getText().startsWith(juce::String(link.title) + "\n\n"))
            << link.profile << " " << link.id << ": "
            << view.article.getText().upToFirstOccurrenceOf("\n", false, false);
        EXPECT_TRUE(view.actionButton.isVisible()) << link.id;
    }
}

// Lays out each topic of each list in a real article and checks its text. References are looked up
// among the titles of the same list, because a topic that exists only for another instrument would
// lead the reader nowhere.
TEST(HelpTopics, EveryArticleHasContentAndEveryReferenceResolves)
{
    TestClipboard clipboard;
    HelpArticle article(clipboard);
    article.setSize(700, 10);
    // The topics that have no "Expected result" paragraph, as family and id. The check below works
    // both ways: a listed topic that gains the paragraph fails, just as an unlisted one without it
    // does.
    const std::set<std::string> withoutResult = {"custom/routing", "custom/timeline", "bsp/lengths", "bsp/editor"};

    for (const auto& list : everyList())
    {
        const auto topics = viewList(list.profile);
        std::set<juce::String> ids, titles;
        // All titles are gathered before the bodies are read, since a topic may refer to one
        // further down the list.
        for (const auto& topic : topics)
            titles.insert(topic.title);
        // rfind with position 0 tests for a prefix. "bsp-seq1" and "bsp-drum" both become "bsp",
        // so one entry such as "bsp/lengths" covers all the BeatStep Pro lists; other names stay
        // whole.
        const auto family = list.name.rfind("bsp", 0) == 0 ? std::string("bsp") : list.name;

        for (const auto& topic : topics)
        {
            const auto where = list.name + "/" + topic.id.toStdString();
            // insert() reports false in second when the id is already in the set.
            EXPECT_TRUE(ids.insert(topic.id).second) << where << " is in the list twice";
            EXPECT_TRUE(topic.title.isNotEmpty()) << where;
            EXPECT_TRUE(topic.body.trim().isNotEmpty()) << where;
            // These marks are to be replaced by key names and a folder when the topics are built;
            // one left in a body would be shown to the user.
            for (const char* placeholder : {"%cmd%", "%alt%", "%data%"})
                EXPECT_FALSE(topic.body.contains(placeholder)) << where << " keeps " << placeholder;

            article.setArticle(topic.title, topic.body);
            // The title is a block of its own, so a single block would mean that the body gave
            // nothing.
            EXPECT_GT(article.blocks().size(), 1u) << where;
            for (const auto& block : article.blocks())
            {
                // Diagram blocks are left out, as the height checked here is that of laid-out
                // text.
                if (block.kind != HelpArticle::Kind::diagram)
                {
                    EXPECT_GT(block.layout.getHeight(), 0.0f) << where;
                }
            }

            const bool hasResult = topic.body.contains("\n\nExpected result: ");
            EXPECT_EQ(hasResult, withoutResult.count(family + "/" + topic.id.toStdString()) == 0) << where;

            // References to other topics name them by title: "search Help for <title>." and
            // "See <title> for".
            for (const juce::String& lead : {juce::String("search Help for "), juce::String("See ")})
                for (auto at = topic.body.indexOf(lead); at >= 0; at = topic.body.indexOf(at + 1, lead))
                {
                    const auto rest = topic.body.substring(at + lead.length());
                    // Each form of reference ends differently. "See Stop an instrument at a song
                    // bar for replay" gives the title before " for ", and "search Help for Align
                    // Rytm Overbridge audio with the song." the one before the full stop. If the
                    // end mark is absent the whole rest is taken, which matches no title and
                    // fails. A title containing its own end mark would be cut short.
                    const auto named = lead.startsWith("See") ? rest.upToFirstOccurrenceOf(" for ", false, false)
                                                              : rest.upToFirstOccurrenceOf(".", false, false);
                    EXPECT_TRUE(titles.count(named) == 1) << where << " refers to \"" << named << "\"";
                }
        }
    }
}

// Points the configuration folder at a temporary place, gathers the text of all lists, and looks
// for foreign key names and for the folders as this platform writes them.
TEST(HelpTopics, TextsNameThisPlatformsKeysAndFolders)
{
    const auto home = uniqueTemporaryFolder("quillmarch-help-config");
    // Set before both userDataFolder() and helpTopics() are called, so the expected path and the
    // path in the texts come from the same setting.
    ScopedVariable config("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8());
    const auto data = userDataFolder().getFullPathName();

    juce::StringArray everything;
    for (const auto& list : everyList())
        for (const auto& topic : viewList(list.profile))
            everything.add(topic.title + "\n" + topic.body);
    // One joined text keeps the search short, but a failure then names the word found and not the
    // topic it came from.
    const auto all = everything.joinIntoString("\n");

#if !JUCE_MAC
    for (const char* macOnly : {"Cmd", "Option+", "Option-", "Library/Application Support", "~/Library", ".app"})
        EXPECT_FALSE(all.contains(macOnly)) << macOnly;
    EXPECT_EQ(ui::commandKeyName(), "Ctrl");
    EXPECT_EQ(ui::optionKeyName(), "Alt");
#endif
    // Fetched while the variable points at the temporary folder, because a topic's body already
    // contains the finished path.
    const auto rytm = helpTopics(0);
    EXPECT_TRUE(find(rytm, "timeline-actions")->body.contains(ui::commandKeyName() + "+" + ui::optionKeyName() + "+L"));
    EXPECT_TRUE(find(rytm, "timeline-actions")->body.contains(ui::commandKeyName() + "+Z"));
    EXPECT_TRUE(find(rytm, "presets")->body.contains(data + "/Configurations"));
    EXPECT_TRUE(find(rytm, "native")->body.contains(data + "/Backups"));
    EXPECT_TRUE(find(helpTopics(9), "editor")->body.contains(data + "/Backups/BSP"));

    // Below the home folder the folder is written from "~".
    const auto homeFolder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Overrides the value set above with a folder below home. Being declared later, it is
    // destroyed first.
    ScopedVariable underHome("XDG_CONFIG_HOME", homeFolder.getChildFile(".config").getFullPathName().toRawUTF8());
    // The topics are built anew here; the list in rytm still holds the earlier path.
    EXPECT_TRUE(find(helpTopics(0), "presets")->body.contains("~/.config/Kestrova/Quillmarch/Configurations"));
}

// Each row names a phrase the profile's text must have and, where given, one belonging to another
// instrument that it must not have, so a mix-up between variants shows from both sides.
TEST(HelpTopics, BodiesFollowTheProfile)
{
    struct Case
    {
        int profile;
        const char* id;
        const char* present;
        // Left empty when a row has no phrase to rule out; the loop then skips that check.
        const char* absent;
    };
    // Rows for the same topic are paired so that one's phrase is ruled out in the other: "Set Stop
    // here" belongs to the Rytm's "stop" and "Delete Stop marker" to the Roland one.
    const Case cases[] = {
        {1, "routing", "5. In Roland, set Position Lock to DAW OFF. For TB-303, also set Keyboard OFF. Load the", ""},
        {5, "routing", "5. In Roland, set Position Lock to DAW OFF. Load the", "For TB-303"},
        {1, "variations", "TB-303 supports Var 1 through Var 8. Cues use MIDI control notes", "CR-78"},
        {7, "variations", "CR-78 supports Var A and Var B only.", "TB-303 supports"},
        {2, "variations", "This TR profile supports Var A through Var H.", "CR-78"},
        {0, "clips", "Name clips starting A01-H16", "Var A-H"},
        {5, "clips", "Name clips Var 1-8 for TB-303, Var A-H for TR, or Var A/B for CR-78.", "A01-H16"},
        {0, "start", "so only Quillmarch owns clock/transport.", "two-track routing"},
        {5, "start", "See Stop an instrument at a song bar for replay", "Overbridge"},
        {0, "silent", "search Help for Align Rytm Overbridge audio with the song.", "lower chooser"},
        {5, "silent", "4. Check the separate Roland track: MIDI From Quillmarch, lower chooser Quillmarch,",
         "Rytm output"},
        {0, "stop", "Set Stop here", "Delete Stop marker"},
        {5, "stop", "Delete Stop marker", "Set Stop cue"},
    };
    for (const auto& c : cases)
    {
        const auto topics = helpTopics(c.profile);
        const auto* topic = find(topics, c.id);
        ASSERT_NE(topic, nullptr) << c.profile << " " << c.id;
        EXPECT_TRUE(topic->body.contains(c.present)) << c.profile << " " << c.id << ": " << c.present;
        if (*c.absent != 0)
        {
            EXPECT_FALSE(topic->body.contains(c.absent)) << c.profile << " " << c.id << ": " << c.absent;
        }
    }
    EXPECT_EQ(find(helpTopics(0), "stop")->title, "Stop the Rytm at a song bar");
    EXPECT_EQ(find(helpTopics(5), "stop")->title, "Stop an instrument at a song bar");
    // The sequencer and drum profiles of the BeatStep Pro share one set of topics and the same
    // routing text.
    EXPECT_EQ(idsOf(helpTopics(9)), idsOf(helpTopics(11)));
    EXPECT_EQ(find(helpTopics(9), "routing")->body, find(helpTopics(11), "routing")->body);
}

// Checks the decision texts by themselves for both values of the Roland flag, and then how
// helpTopics places them in front of the steps.
TEST(HelpDecision, OpensTheTopicsThatHaveOne)
{
    struct Case
    {
        const char* id;
        const char* firstLine; // empty: no decision
        // Compared for equality, so a text that should be shared fails if it differs by even one
        // character.
        bool differsForRoland;
    };
    const Case cases[] = {
        {"routing", "Choose this when", true},
        {"start", "Choose the musical result", true},
        {"variations", "Choose this when", false},
        {"opening", "Why prepare first?", false},
        {"rest", "Choose this when", false},
        {"native", "Choose this when", false},
        {"notes", "Choose the direction for your task", false},
        {"track-link", "Why assign a track?", false},
        {"master", "Choose this when", false},
        {"first", "Choose your source of song cues", false},
        {"clips", "Choose this when", false},
        {"export", "Choose this when", false},
        {"timeline", "What the timeline controls", false},
        {"stop", "Choose this when", false},
        {"silent", "Diagnose the symptom first", false},
        {"presets", "Choose what to save", false},
        {"basics", "", false},
        {"audition", "", false},
        {"discovery", "", false},
        {"route-choice", "", false},
        {"no-such-topic", "", false},
    };
    for (const auto& c : cases)
    {
        for (const bool roland : {false, true})
        {
            const auto decision = helpDecision(c.id, roland);
            if (*c.firstLine == 0)
            {
                EXPECT_TRUE(decision.isEmpty()) << c.id;
                // Goes on to the other flag value. The comparison after the loop still runs, and
                // holds because both texts are empty.
                continue;
            }
            // The first line serves as a heading, so it must be followed by a blank line.
            EXPECT_TRUE(decision.startsWith(juce::String(c.firstLine) + "\n\n")) << c.id;
            const auto paragraph = decision.fromFirstOccurrenceOf("\n\n", false, false);
            EXPECT_FALSE(paragraph.contains("\n")) << c.id << " is one paragraph";
            // Splitting at each full stop or question mark leaves an empty piece after the last
            // one, hence the minus one: "A. B? C." gives four pieces and three sentences. A full
            // stop inside an abbreviation or a number would count as well.
            const auto sentences = juce::StringArray::fromTokens(paragraph, ".?", "").size() - 1;
            EXPECT_GE(sentences, 3) << c.id;
            EXPECT_LE(sentences, 5) << c.id;
        }
        EXPECT_EQ(helpDecision(c.id, true) != helpDecision(c.id, false), c.differsForRoland) << c.id;
    }

    // The decision stands in front of the steps, joined by a heading of its own.
    TestClipboard clipboard;
    HelpArticle article(clipboard);
    article.setSize(700, 10);
    for (const int profile : {0, 5})
    {
        const auto topics = helpTopics(profile);
        const auto* routing = find(topics, "routing");
        // The flag has to match the profile, as the routing decision is one of the two that differ
        // for Roland.
        EXPECT_TRUE(routing->body.startsWith(helpDecision("routing", profile == 5) + "\n\nHow to do it\n\n"));
        article.setArticle(routing->title, routing->body);
        const auto& blocks = article.blocks();
        // Stops the test before the fixed indexes below could run past the end.
        ASSERT_GE(blocks.size(), 4u);
        // Block 0 is the article's title, so the decision's first line is block 1, its paragraph
        // block 2 and the joining heading block 3.
        EXPECT_EQ(blocks[1].kind, HelpArticle::Kind::heading);
        EXPECT_EQ(blocks[2].kind, HelpArticle::Kind::paragraph);
        EXPECT_EQ(blocks[3].kind, HelpArticle::Kind::heading) << "How to do it";
        // A topic without a decision gets no joining heading, as there is nothing to set apart
        // from its steps.
        EXPECT_FALSE(find(topics, "basics")->body.contains("How to do it"));
    }
    // helpDecision has a text for the id "start", but the SQ-1 set uses that id without it, so the
    // id alone does not decide whether a topic opens with one.
    EXPECT_FALSE(find(helpTopics(8), "start")->body.contains("How to do it")) << "the SQ-1 set has none";
}

} // namespace kestrova::tamberlin::test::help_topics_test
