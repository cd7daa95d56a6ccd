// The JSON texts of a saved state: the input as every JSON property of lane 1, restored and then
// read where the plug-in reads them, and as a string handed to the readers directly (a
// juce::String may hold broken bytes).

#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Json.h"
#include "platform/Utf8Text.h"

using namespace kestrova::tamberlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bytes = fuzz::bytesOf(data, size);
    const auto text = fuzz::rawString(bytes);

    (void)OutsideJson::read(text, lane_support::maxSavedJsonBytes);
    (void)definitionCueState("0 A01\n4 A02\n8.5 B16\n", text);

    // A restored property holds what the state's XML gave, which is always UTF-8 without NUL.
    if (!isWellFormedUtf8(bytes) || bytes.find('\0') != std::string_view::npos)
        return 0;

    auto tree = fuzz::emptyMasterTree();
    for (const char* name : {"patternNames", "nativePortSettings", "liveTrackAssignment", "instrumentSlotIds",
                             "instrumentCues", "bspTimingCache"})
        tree.setProperty(name, text, nullptr);
    tree.setProperty("arrangement", "0 A01\n4 A02\n", nullptr);

    auto& master = fuzz::master().master();
    const auto state = fuzz::binaryOf(tree);
    master.restoreState(state.getData(), static_cast<int>(state.getSize()));
    (void)master.lane(0).canChangeInstrument();
    (void)master.lane(0).texts().configuration();
    juce::MemoryBlock saved;
    master.saveState(saved);
    return 0;
}
