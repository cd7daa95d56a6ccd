// Writes a picture of every view built so far, at its default size, into one folder.
// Usage: quillmarch_snapshots [FOLDER]   (default: snapshots in the current folder)

#include "instruments/InstrumentDefinition.h"
#include "tests/support/ArrangerPreview.h"
#include "tests/support/BspEditorPictures.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LookSampler.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"
#include "ui/help/AboutDialog.h"
#include "ui/help/HelpView.h"
#include "ui/master/BrandLookAndFeel.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace
{
using namespace kestrova::tamberlin;

struct View
{
    const char* file;
    int width; // 0: the component's own size
    int height;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The navigator as a window shows it: over a quarter of a 64-bar song, scrolled in a little.
std::unique_ptr<juce::Component> navigatorStrip()
{
    auto navigator = std::make_unique<TimelineNavigator>();
    navigator->setRange(64.0, 12.0, 16.0);
    return navigator;
}

// The help view in the look of the window that hosts it, on one topic of one lane.
class HelpPreview : public juce::Component
{
public:
    HelpPreview(int profileIndex, const char* topic, const char* context, const char* virtualPort)
    {
        setLookAndFeel(&look);
        addAndMakeVisible(view);
        view.configure(profileIndex, topic, context);
        if (virtualPort != nullptr)
            view.useVirtualRoute(virtualPort);
    }
    ~HelpPreview() override { setLookAndFeel(nullptr); }
    void resized() override { view.setBounds(getLocalBounds()); }

private:
    BrandLookAndFeel look;
    test::TestClipboard clipboard;
    HelpView view{clipboard};
};

// The About window inside a master-window-sized area of its own size, its check run against a
// local page until it reaches a state.
class AboutPreview : public juce::Component
{
public:
    enum class State
    {
        checking,
        newer,
        upToDate,
        failed
    };

    AboutPreview(test::LocalHttpServer& server, State state)
    {
        setLookAndFeel(&look);
        const char* path = state == State::checking   ? "/held"
                           : state == State::newer    ? "/newer"
                           : state == State::upToDate ? "/equal"
                                                      : "/missing";
        dialog =
            std::make_unique<AboutDialog>(*this, opener, UpdateCheckSettings{juce::URL(server.address(path)), 6000});
        setSize(dialog->getWidth(), dialog->getHeight());
        dialog->show();
        auto& panel = dialog->panel();
        panel.checkButton.triggerClick();
        const bool reached =
            state == State::checking
                ? test::pumpUntil([&] { return server.heldConnections() > 0 && !panel.checkButton.isEnabled(); })
                : test::pumpUntil([&] { return !panel.checkButton.isEnabled(); }) &&
                      test::pumpUntil([&] { return panel.checkButton.isEnabled(); }, 20000);
        if (!reached)
            throw std::runtime_error("The About window did not reach the state to picture.");
    }
    ~AboutPreview() override
    {
        dialog.reset();
        setLookAndFeel(nullptr);
    }
    void resized() override
    {
        if (dialog != nullptr)
            dialog->setTopLeftPosition(0, 0);
    }

private:
    BrandLookAndFeel look;
    test::TestUrlOpener opener;
    std::unique_ptr<AboutDialog> dialog;
};

// A custom instrument of four Program Change slots, as a user's definition file would make it.
int customInstrument()
{
    return InstrumentDefinition::
        parse(R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"studio.rig.mono","revision":1,"name":"Mono",)"
              R"("patternSets":{"set":{"scope":"device-slots","slots":[)"
              R"({"type":"program-change","id":"a","label":"Verse","value":0},)"
              R"({"type":"program-change","id":"b","label":"Chorus","value":1}]}},)"
              R"("parts":[{"id":"mono","name":"Mono","patternSet":"set","defaultChannel":3}],)"
              R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
              R"("defaultLeadQuarterNotes":1}]})")
            .runtimeProfile(0);
}

std::string link(const std::string& version)
{
    return "<a class=\"button\" href=\"/downloads/Quillmarch-" + version + "-macOS.zip\">Download</a>";
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argc > 1 ? argv[1] : "snapshots");

    test::LocalHttpServer server;
    const auto R = test::LocalHttpServer::reply;
    server.serve("/held", R(200, link("0.8.0")).held());
    server.serve("/newer", R(200, link("0.8.0")));
    server.serve("/equal", R(200, link("0.7.21")));
    server.serve("/missing", R(404, "Not found"));
    using State = AboutPreview::State;
    const auto custom = customInstrument();

    const View views[] = {
        {"look-and-feel-sampler.png", test::LookSampler::defaultWidth, test::LookSampler::defaultHeight,
         [] { return std::make_unique<test::LookSampler>(); }},
        {"timeline-navigator.png", 600, 24, navigatorStrip},
        {"arranger-model-widget.png", test::ArrangerPreview::defaultWidth, test::ArrangerPreview::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(); }},
        {"help-view-short-definition-cues.png", 960, 620,
         [&] {
             return std::make_unique<HelpPreview>(custom, "timeline", "Lane 1 - custom instrument definition", nullptr);
         }},
        {"help-view-medium-roland-routing.png", 960, 620,
         [] {
             return std::make_unique<HelpPreview>(5, "routing", "Lane 1 - Roland Cloud TR-808 - Setup, Connections",
                                                  nullptr);
         }},
        {"help-view-long-rytm-audition.png", 960, 620,
         [] {
             return std::make_unique<HelpPreview>(0, "audition", "Lane 1 - Elektron Analog Rytm - Pattern Editor",
                                                  nullptr);
         }},
        {"help-view-lane-3-routing.png", 960, 620,
         []
         {
             return std::make_unique<HelpPreview>(0, "", "Lane 3 - Elektron Analog Rytm - Setup, Connections",
                                                  "Quillmarch AB12CD34 Lane 3");
         }},
        {"about-checking.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::checking); }},
        {"about-newer-version.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::newer); }},
        {"about-up-to-date.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::upToDate); }},
        {"about-check-failed.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::failed); }},
        {"bsp-editor-drum-grid.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::drumBeat); }},
        {"bsp-editor-seq1-box-selection.png", test::BspEditorPicture::defaultWidth,
         test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::boxSelection); }},
        {"bsp-editor-seq1-transpose.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::transpose); }},
        {"bsp-editor-paste-refused.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::refusal); }},
    };

    try
    {
        for (const auto& view : views)
        {
            auto component = view.make();
            const auto width = view.width > 0 ? view.width : component->getWidth();
            const auto height = view.height > 0 ? view.height : component->getHeight();
            const auto file = folder.getChildFile(view.file);
            test::createComponentSnapshot(*component, width, height, file);
            std::cout << file.getFullPathName() << " (" << width << " x " << height << ")\n";
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
