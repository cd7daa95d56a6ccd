#pragma once

#include "ui/seams/Clipboard.h"
#include "ui/seams/FileChooser.h"
#include "ui/seams/MenuPresenter.h"
#include "ui/seams/Services.h"
#include "ui/seams/UrlOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrova::tamberlin::test
{

// The items of a menu, flattened (submenus included), as a test reads them.
struct ShownItem
{
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    bool submenu = false;
};

inline std::vector<ShownItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<ShownItem> items;
    juce::PopupMenu::MenuItemIterator iterator(menu, true);
    while (iterator.next())
    {
        const auto& item = iterator.getItem();
        items.push_back({item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator,
                         item.subMenu != nullptr});
    }
    return items;
}

// A menu presenter that shows nothing: it keeps every menu shown until the test chooses an item
// or dismisses it.
class TestMenuPresenter final : public ui::MenuPresenter
{
public:
    struct Shown
    {
        juce::PopupMenu menu;
        juce::Component::SafePointer<juce::Component> attachedTo;
        std::function<void(int)> chosen;
        int highlighted = 0; // the item highlighted as the menu opened, 0 for none
    };

    void show(const juce::PopupMenu& menu, juce::Component& attachedTo, std::function<void(int)> chosen) override
    {
        shown.push_back({menu, &attachedTo, std::move(chosen)});
    }
    void showHighlighting(const juce::PopupMenu& menu, int highlightedItem, juce::Component& attachedTo,
                          std::function<void(int)> chosen) override
    {
        shown.push_back({menu, &attachedTo, std::move(chosen), highlightedItem});
    }

    bool hasOpenMenu() const { return !shown.empty(); }
    const Shown& openMenu() const
    {
        if (shown.empty())
            throw std::logic_error("no menu is open");
        return shown.front();
    }
    std::vector<ShownItem> openItems() const { return itemsOf(openMenu().menu); }

    // Picks an item of the oldest open menu (0 dismisses it), as the user would.
    void choose(int itemId)
    {
        auto next = openMenu();
        shown.pop_front();
        if (next.chosen)
            next.chosen(itemId);
    }
    void dismiss() { choose(0); }

private:
    std::deque<Shown> shown;
};

// A clipboard of its own; reads wait until the test delivers them.
class TestClipboard final : public ui::Clipboard
{
public:
    void copyText(const juce::String& newText) override { text = newText; }
    void readText(std::function<void(const juce::String&)> done) override { reads.push_back(std::move(done)); }

    std::size_t pendingReads() const { return reads.size(); }
    // Hands the current text to every waiting read.
    void deliverReads()
    {
        auto waiting = std::move(reads);
        reads.clear();
        for (auto& done : waiting)
            if (done)
                done(text);
    }

    juce::String text;

private:
    std::vector<std::function<void(const juce::String&)>> reads;
};

// A file chooser that asks nobody: the test picks the file or cancels.
class TestFileChooser final : public ui::FileChooser
{
public:
    void choose(const ui::FileRequest& request, std::function<void(std::optional<juce::File>)> done) override
    {
        requests.push_back({request, std::move(done)});
    }

    bool hasRequest() const { return !requests.empty(); }
    const ui::FileRequest& request() const
    {
        if (requests.empty())
            throw std::logic_error("no file was asked for");
        return requests.front().request;
    }

    void pick(const juce::File& file) { answer(file); }
    void cancel() { answer(std::nullopt); }

private:
    struct Pending
    {
        ui::FileRequest request;
        std::function<void(std::optional<juce::File>)> done;
    };

    void answer(std::optional<juce::File> file)
    {
        if (requests.empty())
            throw std::logic_error("no file was asked for");
        auto next = std::move(requests.front());
        requests.pop_front();
        if (next.done)
            next.done(std::move(file));
    }

    std::deque<Pending> requests;
};

// A URL opener that hands each address it would open to the test instead of a browser.
class TestUrlOpener final : public ui::UrlOpener
{
public:
    std::function<void(const juce::URL&)> onOpened;
    std::vector<juce::URL> opened;
    bool browserAccepts = true;

protected:
    bool launch(const juce::URL& url) override
    {
        opened.push_back(url);
        if (onOpened)
            onOpened(url);
        return browserAccepts;
    }
};

// The four doubles as one bundle, handed to a window as the plug-in hands it the framework's.
struct TestServices
{
    TestMenuPresenter menus;
    TestClipboard clipboard;
    TestFileChooser files;
    TestUrlOpener urls;
    ui::Services services{menus, clipboard, files, urls};
};

} // namespace kestrova::tamberlin::test
