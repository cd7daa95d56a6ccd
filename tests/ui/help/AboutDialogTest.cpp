// The About window as the master window shows it: modal inside its parent, the update check
// started by its button and its result polled in, the download page opened through the URL
// seam, and a check that outlives a closed or destroyed window.

#include "ui/help/AboutDialog.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::tamberlin::test::about_dialog_test
{
namespace
{
const auto R = LocalHttpServer::reply;

// Builds the body of a served page: "0.8.0" gives a link to /downloads/Quillmarch-0.8.0-macOS.zip.
// The version stands only inside the file name, so a status that names 0.8.0 shows it was read
// from the href.
std::string link(const std::string& version)
{
    return "<a href=\"/downloads/Quillmarch-" + version + "-macOS.zip\">Download</a>";
}

// What each test needs around a dialog. Tests declare it before their dialogs, so a dialog is
// destroyed first, while the parent, opener and server still exist.
struct Window
{
    // The parent needs a real size because the opening test compares the dialog's centre with the
    // middle of this area, 550 by 380.
    Window() { parent.setSize(1100, 760); }

    // Returns a dialog already shown, whose update check will read the given path on the local
    // server. The caller owns it and may destroy it early.
    std::unique_ptr<AboutDialog> open(const std::string& path)
    {
        auto dialog =
            std::make_unique<AboutDialog>(parent, opener, UpdateCheckSettings{juce::URL(server.address(path)), 6000});
        dialog->show();
        return dialog;
    }

    LocalHttpServer server;
    TestUrlOpener opener;
    juce::Component parent;
};

juce::String statusOf(AboutDialog& dialog)
{
    return dialog.panel().updateStatusLabel.getText();
}
} // namespace

TEST(AboutDialog, OpensHiddenAndShowsTheInstalledVersion)
{
    Window w;
    AboutDialog dialog(w.parent, w.opener, UpdateCheckSettings{juce::URL(w.server.address("/")), 6000});
    EXPECT_EQ(dialog.getParentComponent(), &w.parent);
    EXPECT_FALSE(dialog.isVisible());
    // The dialog is a child of the parent component and has no native window of its own.
    EXPECT_FALSE(dialog.isOnDesktop());
    EXPECT_EQ(dialog.getName(), "About Quillmarch");
    auto& panel = dialog.panel();
    EXPECT_EQ(panel.getBounds().getWidth(), AboutDialog::Panel::width);
    EXPECT_EQ(panel.getBounds().getHeight(), AboutDialog::Panel::height);
    EXPECT_EQ(panel.versionLabel.getText(), "Installed version 0.7.21");
    EXPECT_EQ(panel.versionLabel.getTitle(), "Installed version");
    EXPECT_EQ(panel.updateStatusLabel.getText(), "");
    EXPECT_EQ(panel.checkButton.getButtonText(), "Check for updates");
    EXPECT_FALSE(panel.downloadButton.isVisible());
    ASSERT_NE(panel.logo, nullptr);

    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isCurrentlyModal());
    // The tolerance of 1 allows for integer halving when a size is odd.
    EXPECT_NEAR(dialog.getBounds().getCentreX(), w.parent.getWidth() / 2, 1) << "centred in the master window";
    EXPECT_NEAR(dialog.getBounds().getCentreY(), w.parent.getHeight() / 2, 1);
    dialog.show(); // already shown: only to the front
    EXPECT_TRUE(dialog.isVisible());

    // Goes through the base class and hands the key straight to the dialog, so the test needs no
    // keyboard focus.
    EXPECT_TRUE(static_cast<juce::Component&>(dialog).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isCurrentlyModal());
    dialog.show();
    dialog.closeButtonPressed();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(w.server.requestCount(), 0) << "nothing is read before the user asks";
}

TEST(AboutDialogThreads, ShowsEachResultOfACheck)
{
    Window w;
    w.server.serve("/newer", R(200, link("0.8.0")));
    w.server.serve("/equal", R(200, link("0.7.21")));
    // Must be compared number by number: 3 is less than 21, so 0.7.3 is older than the installed
    // 0.7.21, although as text it would sort after it.
    w.server.serve("/older", R(200, link("0.7.3")));
    w.server.serve("/missing", R(404, "gone"));
    struct Case
    {
        const char* path;
        const char* status;
        bool download;
    };
    const Case cases[] = {
        {"/newer", "Version 0.8.0 is available.", true},
        {"/equal", "You're up to date.", false},
        {"/older", "Your version is newer than the public download (0.7.3).", false},
        {"/missing", "Couldn't reach the update page. Try again.", false},
    };
    for (const auto& c : cases)
    {
        // A fresh dialog for each case, so no status or button state carries over from the one
        // before.
        auto dialog = w.open(c.path);
        auto& panel = dialog->panel();
        panel.checkButton.triggerClick();
        // triggerClick only posts the click. Without first seeing the button disabled, the later
        // wait for it to be enabled could succeed before the check had begun.
        ASSERT_TRUE(pumpUntil([&] { return !panel.checkButton.isEnabled(); })) << c.path;
        EXPECT_EQ(statusOf(*dialog), "Checking for updates...");
        EXPECT_FALSE(panel.downloadButton.isVisible());

        ASSERT_TRUE(pumpUntil([&] { return panel.checkButton.isEnabled(); }, 20000)) << c.path;
        EXPECT_EQ(statusOf(*dialog), c.status) << c.path;
        EXPECT_EQ(panel.downloadButton.isVisible(), c.download) << c.path;
    }
}

TEST(AboutDialogThreads, ViewDownloadOpensOnlyAWebPage)
{
    Window w;
    w.server.serve("/newer", R(200, link("0.8.0")));
    auto dialog = w.open("/newer");
    auto& panel = dialog->panel();
    panel.checkButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return panel.downloadButton.isVisible(); }, 20000));
    panel.downloadButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !w.opener.opened.empty(); }));
    // The address opened is the checked page itself with a fragment added, not the zip link found
    // in it.
    EXPECT_EQ(w.opener.opened.front().toString(true), juce::String(w.server.address("/newer") + "#next-title"));

    // Emptied so that the last expectation speaks only of the second dialog.
    w.opener.opened.clear();
    AboutDialog local(w.parent, w.opener, UpdateCheckSettings{juce::URL("file:///etc/passwd"), 6000});
    local.panel().downloadButton.triggerClick();
    // The click is posted, so it has to be delivered first; otherwise the list would be empty
    // merely because nothing had run.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_TRUE(w.opener.opened.empty()) << "only http and https addresses leave";
}

TEST(AboutDialogThreads, AResultThatArrivesWhileClosedIsShownOnTheNextOpening)
{
    Window w;
    // A held reply keeps the request open until release(), which fixes the check in its running
    // state while the window is closed.
    w.server.serve("/held", R(200, link("0.8.0")).held());
    auto dialog = w.open("/held");
    auto& panel = dialog->panel();
    panel.checkButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return w.server.heldConnections() == 1; }));
    EXPECT_TRUE(dialog->isPolling());
    dialog->closeButtonPressed();
    EXPECT_TRUE(panel.updateCheck.isRunning()) << "closing leaves the check running";
    EXPECT_FALSE(dialog->isPolling()) << "a hidden window does not poll";

    w.server.release();
    ASSERT_TRUE(pumpUntil([&] { return !panel.updateCheck.isRunning(); }, 20000));
    // Gives anything posted by the finished check its chance to run, so the unchanged status below
    // means something.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(statusOf(*dialog), "Checking for updates...") << "the result waits for the next opening";

    // No messages are pumped between this call and the expectations, so show() itself has to bring
    // in the waiting result.
    dialog->show();
    EXPECT_EQ(statusOf(*dialog), "Version 0.8.0 is available.");
    EXPECT_TRUE(panel.downloadButton.isVisible());
    EXPECT_TRUE(panel.checkButton.isEnabled());

    // The next check starts afresh.
    panel.checkButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return panel.checkButton.isEnabled(); }, 20000));
    EXPECT_EQ(statusOf(*dialog), "Version 0.8.0 is available.");
}

TEST(AboutDialogThreads, DestroyingTheWindowDuringACheckCancelsIt)
{
    Window w;
    w.server.serve("/held", R(200, link("0.8.0")).held());
    auto dialog = w.open("/held");
    dialog->panel().checkButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return w.server.heldConnections() == 1; }));
    dialog.reset(); // waits for the cancelled read, far inside its six-second time-out
    // The test never releases the reply, so the count can fall to 0 only because the client's side
    // of the connection ended.
    EXPECT_TRUE(pumpUntil([&] { return w.server.heldConnections() == 0; }));
    EXPECT_EQ(w.parent.getNumChildComponents(), 0);
    ASSERT_TRUE(pumpPostedMessages()); // a posted call would land here and find nothing
}

} // namespace kestrova::tamberlin::test::about_dialog_test
