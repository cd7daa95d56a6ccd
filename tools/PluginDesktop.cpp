/*
 * Looks into a loaded plug-in's windows and acts on them by calling the plug-in's own copy of JUCE
 * instead of the host's. The constructor finds the library in the bundle, asks the dynamic loader
 * where it lies and turns symbol table entries into addresses, so the plug-in must be loaded first
 * and stay loaded while the object is in use. The queries walk from the plug-in's desktop down its
 * component trees, and screen positions go through screenPoint, which combines component offsets
 * with the native window's area. Objects that the plug-in creates for the host are ended by the
 * plug-in's own functions, and classes are recognised by mangled name.
 */
#include "tools/PluginDesktop.h"

#include "tools/FrameworkInternals.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace quillmarch::host
{
namespace
{
juce::File libraryOf(const juce::File& bundle)
{
    // The search goes down through all folders under "Contents", so the name of the architecture
    // folder need not be known. With several libraries, the first one listed is taken.
    const auto found = bundle.getChildFile("Contents")
                           .findChildFiles(juce::File::findFiles, true, "*.so", juce::File::FollowSymlinks::no);
    if (found.isEmpty())
        throw std::runtime_error("The bundle " + bundle.getFullPathName().toStdString() + " holds no library.");
    return found.getFirst();
}

// The address at which the dynamic loader placed the library, or nothing while it is not loaded.
std::optional<uintptr_t> loadAddress(const juce::File& library)
{
    // dl_iterate_phdr takes a plain function and one untyped pointer, so the path sought and the
    // address found travel together in this struct.
    struct Search
    {
        std::string path;
        std::optional<uintptr_t> address;
    } search{library.getFullPathName().toStdString(), std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            auto& wanted = *static_cast<Search*>(data);
            // The loader names some objects by a bare name ("linux-vdso.so.1"); the bundle's
            // library is named by the absolute path it was opened with.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/' &&
                juce::File(info->dlpi_name) == juce::File(wanted.path))
            {
                // dlpi_addr is the difference between the addresses written in the file and those
                // in memory. A symbol of value 0x1200 in a library placed at 0x7f0000000000
                // therefore lies at 0x7f0000001200.
                wanted.address = static_cast<uintptr_t>(info->dlpi_addr);
                // Any result other than zero ends the iteration; zero goes on to the next object.
                return 1;
            }
            return 0;
        },
        &search);
    return search.address;
}

// The values of the named symbols in the library's full symbol table (local symbols included).
// The library is mapped, not read: of its many megabytes only the section headers and the symbol
// and string tables are looked at.
std::vector<uintptr_t> symbolValues(const juce::File& library, const std::vector<const char*>& names)
{
    const juce::MemoryMappedFile data(library, juce::MemoryMappedFile::readOnly);
    // The size is checked before the header is read, as a shorter file would put its fields
    // outside the mapping.
    if (data.getData() == nullptr || data.getSize() < sizeof(Elf64_Ehdr))
        throw std::runtime_error("The library " + library.getFullPathName().toStdString() + " cannot be read.");
    const auto* bytes = static_cast<const char*>(data.getData());
    const auto size = data.getSize();
    // Subtracting instead of adding keeps huge values from wrapping round. With size 100, offset
    // 90 and length 20, the test is 20 <= 10, which fails.
    const auto inside = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };

    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        !inside(header->e_shoff, uint64_t{header->e_shnum} * sizeof(Elf64_Shdr)))
        throw std::runtime_error("The library " + library.getFullPathName().toStdString() + " is no 64-bit ELF file.");
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);

    // The results stand in the order of the names. Zero marks a name not found yet, which works
    // because symbols of value zero are passed over below.
    std::vector<uintptr_t> values(names.size(), 0);
    for (int index = 0; index < header->e_shnum; ++index)
    {
        const auto& table = sections[index];
        // SHT_SYMTAB is the full table; the dynamic one has another type and lacks local symbols.
        // sh_link is the index of the section that holds this table's names, so it must be a valid
        // index before it is used.
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum)
            continue;
        const auto& strings = sections[table.sh_link];
        if (!inside(table.sh_offset, table.sh_size) || !inside(strings.sh_offset, strings.sh_size))
            continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes + table.sh_offset);
        const auto count = table.sh_size / sizeof(Elf64_Sym);
        for (uint64_t symbol = 0; symbol < count; ++symbol)
        {
            const auto nameOffset = symbols[symbol].st_name;
            // Name offset zero means no name, and value zero is what undefined symbols carry, such
            // as functions the library imports.
            if (nameOffset == 0 || nameOffset >= strings.sh_size || symbols[symbol].st_value == 0)
                continue;
            const auto* name = bytes + strings.sh_offset + nameOffset;
            const auto longest = strings.sh_size - nameOffset;
            // strnlen first proves that the name ends within the string table, since strcmp would
            // otherwise read on past it. If a name occurs more than once, the last entry counts.
            for (std::size_t wanted = 0; wanted < names.size(); ++wanted)
                if (strnlen(name, longest) < longest && std::strcmp(name, names[wanted]) == 0)
                    values[wanted] = static_cast<uintptr_t>(symbols[symbol].st_value);
        }
    }
    // One missing name fails the whole request, so a caller that can do without a symbol has to
    // ask for it in a separate call.
    for (std::size_t wanted = 0; wanted < names.size(); ++wanted)
        if (values[wanted] == 0)
            throw std::runtime_error("The library " + library.getFullPathName().toStdString() +
                                     " has no symbol table entry for " + names[wanted] +
                                     "; the GUI mode needs an unstripped bundle.");
    return values;
}

// The plug-in's strings must never be copied here: a copy counts a reference on the text, and
// the empty text of the plug-in's build is a constant that the host's build does not know as
// the empty text, so counting a reference on it writes to read-only memory. The component's
// name and title are therefore read in place, through member pointers (the explicit
// instantiation of a template may name private members).
template <typename Tag, typename Tag::type member> struct MemberPointer
{
    // Instantiating the template defines this function for the tag, and it hands out the member
    // pointer given as the template argument. It takes the tag by value only so that overload
    // resolution picks the right one.
    friend typename Tag::type memberPointer(Tag) { return member; }
};

// A tag gives the type of the member pointer and declares the matching memberPointer function. The
// friend declaration is what lets a call with the tag find the function by argument-dependent
// lookup.
struct ComponentName
{
    using type = juce::String juce::Component::*;
    friend type memberPointer(ComponentName);
};
struct ComponentTitle
{
    using type = juce::String juce::Component::*;
    friend type memberPointer(ComponentTitle);
};
struct ComboBoxId
{
    using type = int juce::ComboBox::*;
    friend type memberPointer(ComboBoxId);
};
struct ComboBoxLabel
{
    using type = std::unique_ptr<juce::Label> juce::ComboBox::*;
    friend type memberPointer(ComboBoxLabel);
};
struct LabelText
{
    using type = juce::String juce::Label::*;
    friend type memberPointer(LabelText);
};
// These instantiations produce the function bodies. A new tag needs its own line here, or calls to
// its memberPointer do not link.
template struct MemberPointer<ComponentName, &juce::Component::componentName>;
template struct MemberPointer<ComponentTitle, &juce::Component::componentTitle>;
template struct MemberPointer<ComboBoxId, &juce::ComboBox::lastCurrentId>;
template struct MemberPointer<ComboBoxLabel, &juce::ComboBox::label>;
template struct MemberPointer<LabelText, &juce::Label::lastTextValue>;

// Returns a reference to the plug-in's string; storing the result in a juce::String would make the
// copy that is ruled out above.
const juce::String& nameOf(const juce::Component& component)
{
    return component.*memberPointer(ComponentName{});
}

const juce::String& titleOf(const juce::Component& component)
{
    return component.*memberPointer(ComponentTitle{});
}

// Copies the characters into a string of the host's own, leaving the reference count of the
// plug-in's text untouched.
std::string textOf(const juce::String& text)
{
    return std::string(text.toRawUTF8());
}

bool isComboBox(const juce::Component& component)
{
    // The mangled name of exactly juce::ComboBox, where 8 is the length of the class name. A class
    // derived from it has another name and does not match.
    return juce::String(typeid(component).name()) == "N4juce8ComboBoxE";
}

bool isMenuItem(const juce::Component& component)
{
    // Only the end of the mangled name is compared, so the enclosing scopes do not matter; 13 is
    // the length of "ItemComponent".
    return juce::String(typeid(component).name()).endsWith("13ItemComponentE");
}

// A pop-up menu item component of the framework holds its item as its first member.
const juce::PopupMenu::Item& itemOf(const juce::Component& component)
{
    // Skips the Component base to reach the first member. This holds only for a component that
    // isMenuItem accepts, and only while host and plug-in agree on the size of juce::Component.
    return *reinterpret_cast<const juce::PopupMenu::Item*>(reinterpret_cast<const char*>(&component) +
                                                           sizeof(juce::Component));
}

bool isMenuWindow(const juce::Component& window)
{
    return nameOf(window) == "menu";
}

// Where the part of the named class begins in an object of the type, when the type is that class
// or derives from it (the plug-in's own classes may derive from the framework's controls).
std::optional<std::ptrdiff_t> offsetOfBase(const std::type_info& type, const char* name)
{
    if (std::strcmp(type.name(), name) == 0)
        return 0;
    // The C++ runtime uses this kind of type information for a class with a single, public,
    // non-virtual base at offset zero, so the base's result needs nothing added.
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return offsetOfBase(*single->__base_type, name);
    if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type))
        for (unsigned int index = 0; index < multiple->__base_count; ++index)
        {
            const auto& base = multiple->__base_info[index];
            // The place of a virtual base depends on the complete object and is looked up through
            // its virtual table, so the type information gives no fixed offset to add.
            if (base.__is_virtual_p())
                continue;
            // Offsets add up along the path: a base at byte 200 that itself holds the named class
            // at byte 8 gives 208.
            if (const auto found = offsetOfBase(*base.__base_type, name))
                return base.__offset() + *found;
        }
    return std::nullopt;
}

// The component as an object of the named framework class, or null when it is none.
template <typename Class> Class* as(juce::Component& component, const char* name)
{
    // The template argument and the mangled name must denote the same class; nothing here compares
    // them.
    const auto offset = offsetOfBase(typeid(component), name);
    if (!offset)
        return nullptr;
    // The offset counts from the start of the complete object, which dynamic_cast to void* yields.
    // The Component part may begin elsewhere when a class has several bases.
    return reinterpret_cast<Class*>(static_cast<char*>(dynamic_cast<void*>(&component)) + *offset);
}
} // namespace

PluginDesktop::PluginDesktop(const juce::File& bundle, WindowArea area) : windowArea(std::move(area))
{
    const auto library = libraryOf(bundle);
    const auto base = loadAddress(library);
    if (!base)
        throw std::runtime_error("The library " + library.getFullPathName().toStdString() + " is not loaded.");
    // A bundle keeps these whether or not its plug-in calls them (QUILLMARCH_HOST_GUI_SYMBOLS in
    // CMakeLists.txt lists them, with getNumCurrentlyModalComponents below).
    const auto values = symbolValues(
        library, {"_ZN4juce7Desktop11getInstanceEv", "_ZNK4juce7Desktop16getNumComponentsEv",
                  "_ZNK4juce7Desktop12getComponentEi", "_ZNK4juce9Component7getPeerEv",
                  "_ZN4juce12ModifierKeys16currentModifiersE", "_ZN4juce14MessageManager11MessageBase4postEv",
                  componentSnapshotSymbol, "_ZNK4juce10TextEditor7getTextEv", "_ZN4juce6StringD1Ev",
                  "_ZN4juce9Component25currentlyFocusedComponentE", "_ZN4juce5ImageD1Ev",
                  "_ZNK4juce7Desktop26getMouseButtonClickCounterEv"});
    // Member functions are called as plain functions that take the object as their first argument,
    // which is how this platform's C++ ABI passes it.
    getInstance = reinterpret_cast<GetInstance>(*base + values[0]);
    getNumComponents = reinterpret_cast<GetNumComponents>(*base + values[1]);
    getComponent = reinterpret_cast<GetComponent>(*base + values[2]);
    getPeer = reinterpret_cast<GetPeer>(*base + values[3]);
    // This symbol is a variable, not a function. Keeping its address lets later reads see the
    // plug-in's current value.
    currentModifiers = reinterpret_cast<const juce::ModifierKeys*>(*base + values[4]);
    postMessage = reinterpret_cast<PostMessage>(*base + values[5]);
    // The two forms of the snapshot function take different arguments, so the address is cast to
    // the form this framework build has. The image type's constructor and destructor are looked up
    // only where they are needed.
    if constexpr (componentSnapshotTakesImageType)
    {
        paintIntoType = reinterpret_cast<PaintIntoType>(*base + values[6]);
        const auto type = symbolValues(library, {"_ZN4juce15NativeImageTypeC1Ev", "_ZN4juce15NativeImageTypeD1Ev"});
        makeImageType = reinterpret_cast<MakeImageType>(*base + type[0]);
        endImageType = reinterpret_cast<EndImageType>(*base + type[1]);
    }
    else
        paintInto = reinterpret_cast<PaintInto>(*base + values[6]);
    getText = reinterpret_cast<GetText>(*base + values[7]);
    endText = reinterpret_cast<EndText>(*base + values[8]);
    // The address of the plug-in's pointer variable, hence the double pointer: the focus changes,
    // so states reads through it at each call.
    focusedComponent = reinterpret_cast<juce::Component* const*>(*base + values[9]);
    endImage = reinterpret_cast<EndImage>(*base + values[10]);
    getClickCounter = reinterpret_cast<GetClickCounter>(*base + values[11]);
    // The modal count only adds a line to describe, so a bundle without this symbol still works.
    // The lookup is separate because symbolValues throws for any missing name.
    try
    {
        const auto modal = symbolValues(library, {"_ZN4juce9Component30getNumCurrentlyModalComponentsEv"});
        getModalCount = reinterpret_cast<GetModalCount>(*base + modal[0]);
    }
    catch (const std::runtime_error&)
    {
    }
}

juce::Desktop& PluginDesktop::desktop() const
{
    return getInstance();
}

std::vector<juce::Component*> PluginDesktop::windows() const
{
    std::vector<juce::Component*> found;
    auto& pluginDesktop = desktop();
    const auto count = getNumComponents(&pluginDesktop);
    for (int index = 0; index < count; ++index)
        if (auto* window = getComponent(&pluginDesktop, index))
            found.push_back(window);
    return found;
}

// Every component up to the top-level one must be visible, and the top-level one must have a
// native window. Being clipped or scrolled out of sight does not count here; find checks that
// through visibleArea.
bool PluginDesktop::showing(const juce::Component& component) const
{
    const auto* top = &component;
    for (; top->getParentComponent() != nullptr; top = top->getParentComponent())
        if (!top->isVisible())
            return false;
    return top->isVisible() && nativeWindow(*top) != 0;
}

// The native handle belongs to the top-level component, so a child gives the same result as its
// window. Zero means that there is no native window.
unsigned long PluginDesktop::nativeWindow(const juce::Component& component) const
{
    const auto* top = &component;
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    auto* peer = getPeer(top);
    return peer == nullptr ? 0ul : reinterpret_cast<unsigned long>(peer->getNativeHandle());
}

// Offsets are summed in component units, then scaled to window pixels. For a child at (15, 25) in
// a top-level component 400 wide, whose window is 800 wide at (100, 50), the scale is 2 and local
// (0, 0) becomes (130, 100).
juce::Point<int> PluginDesktop::screenPoint(const juce::Component& component, juce::Point<int> local) const
{
    const auto* top = &component;
    auto offset = local;
    // The top-level component's own position is left out, because the window's area already
    // supplies it.
    for (; top->getParentComponent() != nullptr; top = top->getParentComponent())
        offset += top->getPosition();
    const auto window = nativeWindow(*top);
    // Without a native window the area is empty and the scale stays 1, so the result is the plain
    // offset within the top-level component. The test for an empty area also keeps the scale from
    // becoming zero.
    const auto area = window == 0 ? juce::Rectangle<int>() : windowArea(window);
    // The window's pixels per unit of its top-level component: the display's and the content's scale.
    const auto scale = top->getWidth() > 0 && !area.isEmpty()
                           ? static_cast<float>(area.getWidth()) / static_cast<float>(top->getWidth())
                           : 1.0f;
    return area.getPosition() + (offset.toFloat() * scale).roundToInt();
}

juce::Rectangle<int> PluginDesktop::screenBounds(const juce::Component& component) const
{
    // Both corners are converted, not the size, so controls that share an edge also share it after
    // rounding.
    return {screenPoint(component, {0, 0}), screenPoint(component, {component.getWidth(), component.getHeight()})};
}

std::optional<FoundControl> PluginDesktop::find(const juce::String& title) const
{
    const std::function<juce::Component*(juce::Component&, bool)> search = [&](juce::Component& component,
                                                                               bool byName) -> juce::Component*
    {
        // A hidden component ends the search of its whole branch, since its children cannot be
        // seen either.
        if (!component.isVisible())
            return nullptr;
        // A match with no visible part is passed over and the search goes on, so another control
        // with the same name or title can still be found.
        if ((byName ? nameOf(component) : titleOf(component)) == title && showing(component) &&
            !visibleArea(component).isEmpty())
            return &component;
        for (int index = 0; index < component.getNumChildComponents(); ++index)
            if (auto* found = search(*component.getChildComponent(index), byName))
                return found;
        return nullptr;
    };
    const auto all = windows();
    // Names are tried in all windows before titles, so a name in a back window wins over a title
    // in a front one. Windows are taken from last to first because the framework keeps the front
    // one last.
    for (const bool byName : {false, true})
        for (auto window = all.rbegin(); window != all.rend(); ++window)
            if (auto* found = search(**window, byName))
                return FoundControl{found, visibleArea(*found)};
    return std::nullopt;
}

// Cuts the bounds down by each parent in turn and stops once nothing is left. A control from x 100
// to 200 inside a parent that ends at 150 keeps 100 to 150, so a point in the result lies in the
// part that shows.
juce::Rectangle<int> PluginDesktop::visibleArea(const juce::Component& component) const
{
    auto area = screenBounds(component);
    for (auto* parent = component.getParentComponent(); parent != nullptr && !area.isEmpty();
         parent = parent->getParentComponent())
        area = area.getIntersection(screenBounds(*parent));
    return area;
}

// Only queues the call and returns before it need have run, so whatever the function refers to
// must live until then.
bool PluginDesktop::post(std::function<void()> call) const
{
    // The plug-in's queue holds a reference to the message and ends it once it has run.
    struct PostedCall final : juce::MessageManager::MessageBase
    {
        explicit PostedCall(std::function<void()> f) : function(std::move(f)) {}
        void messageCallback() override { function(); }
        std::function<void()> function;
    };
    return postMessage(new PostedCall(std::move(call)));
}

std::optional<std::string> PluginDesktop::text(juce::Component& control) const
{
    if (const auto* editor = as<juce::TextEditor>(control, "N4juce10TextEditorE"))
    {
        // Raw storage keeps the host's String constructor and destructor away from the text. The
        // plug-in's function builds its result here, and endText has to end it after the
        // characters are copied.
        alignas(juce::String) unsigned char storage[sizeof(juce::String)];
        getText(storage, editor);
        // A text is one pointer to its UTF-8 characters.
        std::string copy(*reinterpret_cast<const char* const*>(storage));
        endText(storage);
        return copy;
    }
    if (const auto* label = as<juce::Label>(control, "N4juce5LabelE"))
        return textOf((*label).*memberPointer(LabelText{}));
    // A slider has no text of its own here; its value is read from its first visible label, the
    // text box. A slider without one gives no text.
    if (as<juce::Slider>(control, "N4juce6SliderE") != nullptr)
        for (int index = 0; index < control.getNumChildComponents(); ++index)
        {
            auto& child = *control.getChildComponent(index);
            if (child.isVisible())
                if (const auto* box = as<juce::Label>(child, "N4juce5LabelE"))
                    return textOf((*box).*memberPointer(LabelText{}));
        }
    return std::nullopt;
}

bool PluginDesktop::isMenu(const juce::Component& window) const
{
    return isMenuWindow(window);
}

juce::Image PluginDesktop::paint(juce::Component& window, float scale) const
{
    // The image is the plug-in's: the host reads its pixels through the image's own functions
    // (which the plug-in's build provides) and keeps a copy of its own.
    alignas(juce::Image) unsigned char storage[sizeof(juce::Image)];
    if constexpr (componentSnapshotTakesImageType)
    {
        // The image type is also handled as raw storage, made and ended by the plug-in's functions
        // around the one call that uses it.
        alignas(juce::NativeImageType) unsigned char type[sizeof(juce::NativeImageType)];
        makeImageType(type);
        paintIntoType(storage, &window, window.getLocalBounds(), true, scale, type);
        endImageType(type);
    }
    else
        paintInto(storage, &window, window.getLocalBounds(), true, scale);
    const auto& painted = *reinterpret_cast<const juce::Image*>(storage);
    if (!painted.isValid())
    {
        // The invalid image is still an object that the plug-in made, so it is ended before the
        // throw just as on the normal path.
        endImage(storage);
        throw std::runtime_error("The plug-in painted no picture of its window.");
    }
    // The new image is not cleared, as the loop below writes every pixel. RGB has no alpha
    // channel, so the copy is opaque.
    juce::Image copy(juce::Image::RGB, painted.getWidth(), painted.getHeight(), false);
    {
        // The block ends both pixel accesses before endImage runs; they must not outlive the image
        // they refer to.
        const juce::Image::BitmapData from(painted, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to(copy, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < copy.getHeight(); ++y)
            for (int x = 0; x < copy.getWidth(); ++x)
                to.setPixelColour(x, y, from.getPixelColour(x, y));
    }
    endImage(storage);
    return copy;
}

// Reads the plug-in's own record of the buttons, so it tells what the plug-in has taken in from
// its events.
bool PluginDesktop::mouseButtonDown() const
{
    return currentModifiers->isAnyMouseButtonDown();
}

// A running count, so a caller can compare two readings to learn whether a press arrived in
// between, even one already released.
int PluginDesktop::mouseButtonPresses() const
{
    return getClickCounter(&desktop());
}

bool PluginDesktop::menuOpen() const
{
    for (auto* window : windows())
        if (isMenuWindow(*window) && window->isVisible())
            return true;
    return false;
}

std::optional<FoundControl> PluginDesktop::menuItem(const juce::String& text) const
{
    const auto all = windows();
    for (auto window = all.rbegin(); window != all.rend(); ++window)
    {
        // Hidden menu windows may still be on the desktop and are skipped, so an item is found
        // only in a menu that shows.
        if (!isMenuWindow(**window) || !(*window)->isVisible())
            continue;
        for (int index = 0; index < (*window)->getNumChildComponents(); ++index)
        {
            auto* child = (*window)->getChildComponent(index);
            if (!isMenuItem(*child) || !child->isVisible())
                continue;
            const auto& item = itemOf(*child);
            // The text must match exactly, and entries that cannot be chosen are passed over:
            // disabled items, separators and section headers.
            if (item.text == text && item.isEnabled && !item.isSeparator && !item.isSectionHeader)
                return FoundControl{child, screenBounds(*child)};
        }
    }
    return std::nullopt;
}

std::string PluginDesktop::states() const
{
    std::ostringstream text;
    const std::function<void(juce::Component&)> visit = [&](juce::Component& component)
    {
        if (!component.isVisible())
            return;
        // A component without a title prints no line, but its children are still visited, so
        // titled controls inside plain containers appear.
        if (titleOf(component).isNotEmpty())
        {
            text << "\"" << textOf(titleOf(component)) << "\" " << (component.isEnabled() ? "enabled" : "disabled");
            // The box is read here because text gives no result for a plain ComboBox. The id and
            // the shown text are printed side by side, as the two are kept separately.
            if (isComboBox(component))
            {
                // The framework's box, read in place: the id it last took and its label's text.
                const auto& box = static_cast<const juce::ComboBox&>(component);
                const auto& label = box.*memberPointer(ComboBoxLabel{});
                text << ", holds id " << box.*memberPointer(ComboBoxId{}) << " showing \""
                     << (label != nullptr ? textOf((*label).*memberPointer(LabelText{})) : std::string()) << "\"";
            }
            else if (const auto shown = this->text(component))
                text << ", text \"" << *shown << "\"";
            text << "\n";
        }
        for (int index = 0; index < component.getNumChildComponents(); ++index)
            visit(*component.getChildComponent(index));
    };
    for (auto* window : windows())
        visit(*window);
    text << (menuOpen() ? "a menu is open" : "no menu is open") << "\n";
    const auto* focused = *focusedComponent;
    // The pointer is null while none of the plug-in's components has the focus, so it is tested
    // before the title and name are read.
    if (focused == nullptr)
        text << "no control has the keyboard focus";
    else
        text << "keyboard focus: \"" << textOf(titleOf(*focused)) << "\" name \"" << textOf(nameOf(*focused)) << "\"";
    return text.str();
}

// Unlike states, this lists untitled components too. Each level is indented by two spaces, so a
// grandchild of a window starts after four, and positions are in screen pixels.
std::string PluginDesktop::describe() const
{
    std::ostringstream text;
    const std::function<void(juce::Component&, int)> visit = [&](juce::Component& component, int depth)
    {
        if (!component.isVisible())
            return;
        const auto bounds = screenBounds(component);
        text << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "\"" << textOf(titleOf(component))
             << "\" name \"" << textOf(nameOf(component)) << "\" at " << bounds.getX() << " " << bounds.getY()
             << " size " << bounds.getWidth() << " " << bounds.getHeight();
        if (isMenuItem(component))
            text << " item \"" << textOf(itemOf(component).text) << "\"";
        text << "\n";
        for (int index = 0; index < component.getNumChildComponents(); ++index)
            visit(*component.getChildComponent(index), depth + 1);
    };
    for (auto* window : windows())
        visit(*window, 0);
    // Left out when the constructor found no such function in the bundle.
    if (getModalCount != nullptr)
        text << "modal components: " << getModalCount() << "\n";
    return text.str();
}

} // namespace quillmarch::host
