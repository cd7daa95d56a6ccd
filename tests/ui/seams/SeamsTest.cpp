// The seams between the windows and the desktop: menus, the clipboard, file choosers and web
// addresses. Each test implementation hands its choice, text, file or address to the callback,
// and a callback whose window is gone does nothing.

#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "ui/seams/WindowGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin::test::seams_test
{
namespace
{
// A window whose menus act on a state that may change while a menu is open.
struct Window : juce::Component
{
    // The state a choice depends on. openMenu hands over its value at opening together with a way
    // to read it again, so a menu opened at 0 has its choice dropped once this has become 1.
    int revision = 0;
    // Ids of the choices that got through, in order. A dropped or dismissed menu leaves it as it
    // was.
    std::vector<int> carriedOut;
    std::vector<juce::String> texts;
    // One entry for each answer from a chooser, with an empty optional for a cancelled one, so
    // that a cancel can be told from no answer.
    std::vector<std::optional<juce::File>> files;

    void openMenu(ui::MenuPresenter& presenter)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader("Bar 3");
        menu.addItem(1, "Copy cue");
        menu.addItem(2, "Paste", false);
        juce::PopupMenu bank;
        bank.addItem(100, "A01", true, true);
        menu.addSubMenu("A", bank);
        // The revision is passed as it is now, and the first lambda reads it again later for the
        // comparison. Both lambdas get the window as a parameter and capture nothing, so neither
        // holds a pointer to a window that may be deleted by then.
        presenter.showFor(
            *this, menu, revision, [](const Window& w) { return w.revision; },
            [](Window& w, int item) { w.carriedOut.push_back(item); });
    }
};
} // namespace

TEST(MenuSeam, TheTestPresenterShowsTheMenuAndDeliversTheChoice)
{
    TestMenuPresenter presenter;
    Window window;
    window.openMenu(presenter);
    ASSERT_TRUE(presenter.hasOpenMenu());
    EXPECT_EQ(presenter.openMenu().attachedTo.getComponent(), &window);
    const auto items = presenter.openItems();
    // The list is flat: the section header, the two items, the row of the submenu and then the row
    // inside it, which makes five.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0].header);
    EXPECT_EQ(items[0].text, "Bar 3");
    EXPECT_EQ(items[1].id, 1);
    EXPECT_FALSE(items[2].enabled);
    EXPECT_TRUE(items[3].submenu);
    EXPECT_EQ(items[4].text, "A01");
    EXPECT_TRUE(items[4].ticked);

    // An id inside a submenu is chosen directly, without opening the submenu first.
    presenter.choose(100);
    EXPECT_EQ(window.carriedOut, std::vector<int>{100});
    EXPECT_FALSE(presenter.hasOpenMenu());

    // The list still holds the one choice from above, so a dismissal that delivered anything, even
    // a 0, would make its size 2.
    window.openMenu(presenter);
    presenter.dismiss();
    EXPECT_EQ(window.carriedOut.size(), 1u) << "a dismissed menu carries out nothing";
}

TEST(MenuSeam, AChoiceIsDroppedWhenTheStateChangedOrTheWindowIsGone)
{
    TestMenuPresenter presenter;
    Window window;
    window.openMenu(presenter);
    ++window.revision; // the lane changed while the menu was open
    presenter.choose(1);
    EXPECT_TRUE(window.carriedOut.empty());

    // The window is deleted between opening and choosing. Its lists can't be checked after that,
    // so what counts is that the choice is taken without a crash and closes the menu.
    auto gone = std::make_unique<Window>();
    gone->openMenu(presenter);
    gone.reset();
    presenter.choose(1); // must not touch the deleted window
    EXPECT_FALSE(presenter.hasOpenMenu());
}

TEST(MenuSeam, TheFrameworkPresenterDeliversADismissalOnlyToALiveWindow)
{
    // This presenter shows a real popup menu, so the window it is attached to sits in a component
    // that is visible on the desktop.
    juce::Component desktopWindow;
    desktopWindow.setBounds(30, 30, 300, 200);
    desktopWindow.addToDesktop(0);
    desktopWindow.setVisible(true);

    ui::JuceMenuPresenter presenter;
    Window window;
    desktopWindow.addAndMakeVisible(window);
    window.setBounds(0, 0, 300, 200);
    // Empty until the callback runs, which tells a menu that has not answered from one that
    // answered 0, JUCE's result for a dismissed menu.
    std::optional<int> delivered;
    juce::PopupMenu menu;
    menu.addItem(1, "Copy cue");
    presenter.show(menu, window, [&](int item) { delivered = item; });
    // dismissAllActiveMenus returns true only when a menu was open, so this waits for the menu to
    // be up and closes it in the same call.
    ASSERT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 3000));
    ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }, 3000));
    EXPECT_EQ(*delivered, 0);

    // The window goes away while its menu is open: the menu still answers, the window hears nothing.
    auto gone = std::make_unique<Window>();
    desktopWindow.addAndMakeVisible(*gone);
    bool answered = false;
    // The outer lambda records that the menu answered, whatever became of the window, and the
    // guarded one inside may reach the window only while it exists. The guard has to be made here,
    // before the window is deleted.
    presenter.show(menu, *gone,
                   [&answered, guarded = ui::whileAlive(*gone, [](Window& w, int item)
                                                        { w.carriedOut.push_back(item); })](int item)
                   {
                       answered = true;
                       guarded(item);
                   });
    gone.reset();
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            // The result is ignored, as it doesn't matter whether this call or the loss of its
            // component closes the menu. Only the answer ends the wait.
            juce::PopupMenu::dismissAllActiveMenus();
            return answered;
        },
        3000));
}

TEST(ClipboardSeam, TheTestClipboardHandsItsTextToWaitingReads)
{
    TestClipboard clipboard;
    Window window;
    clipboard.copyText("QuillmarchBSPNotes1:[[0,36,100,50]]");
    clipboard.readText(ui::whileAlive(window, [](Window& w, const juce::String& text) { w.texts.push_back(text); }));
    EXPECT_TRUE(window.texts.empty()) << "nothing until the test delivers";
    EXPECT_EQ(clipboard.pendingReads(), 1u);
    clipboard.deliverReads();
    EXPECT_EQ(window.texts, std::vector<juce::String>{"QuillmarchBSPNotes1:[[0,36,100,50]]"});

    // A read whose window is gone is still taken off the queue when delivered, so the count falls
    // to 0 although its callback does nothing.
    auto gone = std::make_unique<Window>();
    clipboard.readText(ui::whileAlive(*gone, [](Window& w, const juce::String& text) { w.texts.push_back(text); }));
    gone.reset();
    clipboard.deliverReads();
    EXPECT_EQ(clipboard.pendingReads(), 0u);
}

TEST(ClipboardSeam, TheSystemClipboardReadsBackWhatWasCopied)
{
    ui::JuceClipboard clipboard;
    // The dash, written as UTF-8 bytes, checks that text beyond ASCII survives, and the random
    // number keeps text left by an earlier run from passing as this copy.
    const juce::String text =
        juce::String::fromUTF8("Support report \xe2\x80\x94 ") + juce::String(juce::Random().nextInt());
    clipboard.copyText(text);
    std::optional<juce::String> read;
    clipboard.readText([&](const juce::String& t) { read = t; });
    // No messages are pumped in between, so the callback must have run before readText returned.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
}

TEST(FileChooserSeam, TheTestChooserHandsTheChosenFileOrNothing)
{
    TestFileChooser chooser;
    Window window;
    const auto keep = [](Window& w, std::optional<juce::File> file) { w.files.push_back(std::move(file)); };

    chooser.choose({ui::FileRequest::Mode::save, "Export BeatStep Pro project",
                    juce::File("/tmp/BSP-edited.beatsteppro"), "*.beatsteppro"},
                   ui::whileAlive(window, keep));
    ASSERT_TRUE(chooser.hasRequest());
    EXPECT_EQ(chooser.request().mode, ui::FileRequest::Mode::save);
    EXPECT_EQ(chooser.request().title, "Export BeatStep Pro project");
    EXPECT_EQ(chooser.request().patterns, "*.beatsteppro");
    chooser.pick(juce::File("/tmp/song.beatsteppro"));
    ASSERT_EQ(window.files.size(), 1u);
    EXPECT_EQ(window.files[0], juce::File("/tmp/song.beatsteppro"));

    // Cancelling does call back, with an empty optional, so the list grows to two entries.
    chooser.choose({ui::FileRequest::Mode::open, "Import instrument", {}, "*.json"}, ui::whileAlive(window, keep));
    chooser.cancel();
    ASSERT_EQ(window.files.size(), 2u);
    EXPECT_FALSE(window.files[1].has_value());

    auto gone = std::make_unique<Window>();
    chooser.choose({}, ui::whileAlive(*gone, keep));
    gone.reset();
    chooser.pick(juce::File("/tmp/late.json"));
    EXPECT_FALSE(chooser.hasRequest());
    // A request is answered once. The pick above used it up even though its window was gone, and
    // cancelling with no request open throws.
    EXPECT_THROW(chooser.cancel(), std::logic_error);
}

TEST(UrlSeam, OnlyWebAddressesReachTheBrowser)
{
    TestUrlOpener opener;
    std::vector<juce::String> delivered;
    opener.onOpened = [&](const juce::URL& url) { delivered.push_back(url.toString(true)); };

    EXPECT_TRUE(opener.open(juce::URL("https://kestrova.example/portal/support")));
    EXPECT_TRUE(opener.open(juce::URL("http://kestrova.example/downloads/Quillmarch-0.7.22-macOS.zip")));
    EXPECT_EQ(delivered, (std::vector<juce::String>{"https://kestrova.example/portal/support",
                                                    "http://kestrova.example/downloads/Quillmarch-0.7.22-macOS.zip"}));

    // Other schemes, a web scheme without a host and a path without a scheme are turned away
    // before onOpened is called, so the list stays at two.
    for (const auto* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://kestrova.example/x",
                                "x-custom-handler://run", "https://", "/portal/support", ""})
        EXPECT_FALSE(opener.open(juce::URL(refused))) << refused;
    EXPECT_EQ(delivered.size(), 2u);

    // With the browser declining, the address still passes the check and reaches onOpened, which
    // makes three, but open returns false. A false result alone therefore doesn't tell a refused
    // address from a browser that declined.
    opener.browserAccepts = false;
    EXPECT_FALSE(opener.open(juce::URL("https://kestrova.example/")));
    EXPECT_EQ(delivered.size(), 3u);
}

} // namespace kestrova::tamberlin::test::seams_test
