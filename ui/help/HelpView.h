#pragma once

#include "ui/help/HelpArticle.h"
#include "ui/help/HelpTopics.h"
#include "ui/look/TextField.h"
#include "ui/seams/Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kestrova::tamberlin
{

// The lane editor's task help: a title row with a close button, a context line, a search box
// over the list of topic titles, and the chosen topic's article with one button that takes the
// user to where the task is done. The view never touches a lane: the lane editor configures it
// and acts on onClose and onAction. Message thread.
class HelpView : public juce::Component, public juce::ListBoxModel
{
public:
    std::function<void()> onClose;
    std::function<void(int code)> onAction; // a help action code

    juce::Label titleLabel;
    juce::Label contextLabel;
    ui::TextField searchBox;
    HelpArticle article;
    juce::Viewport articleViewport;
    juce::ListBox topicList;
    juce::TextButton closeButton;
    juce::TextButton actionButton;

    // The least height at which every part of the panel stays of use: its margins, the title row,
    // the context line and its gap, the search box and two whole topic rows inside the list's
    // outline; beside them the article's first lines over the action button. A window that has
    // this much room gives the panel no more than it shows, so that its action button is in view.
    static constexpr int leastHeight = 12 + 32 + 34 + 8 + 32 + 8 + 2 * 44 + 2 + 12;

    explicit HelpView(ui::Clipboard& clipboard);
    ~HelpView() override;

    // Loads the topics of a lane's instrument profile and "live-transport" after them, shows the
    // context line, empties the search and shows the topic of that id (the first topic when the
    // id is empty or not in the list).
    void configure(int profileIndex, const juce::String& topicId, const juce::String& contextLine);

    // For lanes 2 to 8, right after configure: routes the texts through the lane's virtual MIDI
    // port ("Quillmarch <master id> Lane <n>") and puts that lane's routing topic first, shown.
    void useVirtualRoute(const juce::String& portName);

    // Rebuilds the list from the search text and shows the remembered topic, or the first match.
    void filter();

    const std::vector<HelpTopic>& topics() const noexcept { return loaded; }
    const std::vector<int>& visibleRows() const noexcept { return visible; }
    int selectedTopic() const noexcept { return shown; }
    const juce::String& selectedId() const noexcept { return wanted; }

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int row) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void close();

    std::vector<HelpTopic> loaded;
    std::vector<int> visible;
    int shown = -1;
    juce::String wanted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpView)
};

} // namespace kestrova::tamberlin
