// setStateInformation on a master, with the input as the whole saved state and as the saved
// state of lane 2 inside an otherwise valid one; each restored state is saved again, as a host
// does when it stores the project.

#include "fuzz/FuzzSupport.h"
#include "platform/Base64Text.h"

#include <climits>

using namespace kestrova::tamberlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX))
        return 0;

    auto& master = fuzz::master();
    juce::MemoryBlock saved;

    master.setStateInformation(data, static_cast<int>(size));
    master.getStateInformation(saved);

    auto tree = fuzz::emptyMasterTree();
    juce::ValueTree lanes("MasterLanes");
    lanes.setProperty("version", 1, nullptr);
    juce::ValueTree lane("Lane");
    lane.setProperty("index", 0, nullptr);
    lane.setProperty("state", memoryBlockBase64Text(data, size), nullptr);
    lanes.appendChild(lane, nullptr);
    tree.appendChild(lanes, nullptr);
    const auto wrapped = fuzz::binaryOf(tree);
    master.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    master.getStateInformation(saved);
    return 0;
}
