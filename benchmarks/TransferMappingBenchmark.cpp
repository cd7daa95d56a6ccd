#include "platform/Json.h"
#include "transfer/copy/TransferMapping.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using namespace kestrova::tamberlin;

// A "drum_maps" reply of 60,000 bytes, almost all of it one pad name: a rack with the usual
// pads, one of which (note 36) has a name of about 59,000 characters with the word "snare" in it.
std::string longPadNameReply()
{
    constexpr std::size_t replySize = 60000;
    const std::string head = R"({"id": "7", "ok": true, "data": {"kits": [{"id": "r1", "name": "Kit", "track": "t1", )"
                             R"("track_name": "Drums", "snapshot": "s1", "input_type": "All Ins", "monitoring": 0, )"
                             R"("armed": false, "pads": [{"note": 38, "name": "Snare"}, {"note": 42, "name": "Hat"}, )"
                             R"({"note": 36, "name": ")";
    const std::string tail = R"("}]}]}})";
    const std::string piece = "Layer 07 - Snare/Ghost ";

    std::string name;
    while (head.size() + name.size() + piece.size() + tail.size() <= replySize)
        name += piece;
    name.append(replySize - head.size() - name.size() - tail.size(), 'x');
    return head + name + tail;
}

// The message thread's work for a "drum_maps" reply: read the datagram's JSON, build the kit
// choices for the Rytm's tracks (each pad's role from its name) and find the kit to preselect.
void DrumMapsReplyWithOneLongPadName(benchmark::State& state)
{
    const auto text = longPadNameReply();
    const auto tracks = rytmTransferTracks();

    for (auto _ : state)
    {
        const auto reply = OutsideJson::readObject(text);
        if (!reply.has_value())
        {
            state.SkipWithError("the reply did not parse");
            break;
        }
        const auto data = (*reply)["data"];
        auto choices = liveDrumKitChoices(tracks, data);
        if (choices.size() != 1 || choices[0].tracks[0].role != "snare")
        {
            state.SkipWithError("the long pad did not become the kick track's snare");
            break;
        }
        benchmark::DoNotOptimize(choices);
        benchmark::DoNotOptimize(preferredLiveDrumKit(data, "t1", {}));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel("60,000-byte reply; target: under 5 ms");
}
BENCHMARK(DrumMapsReplyWithOneLongPadName)->Unit(benchmark::kMillisecond);

// The role of that one pad name alone.
void DrumRoleOfALongPadName(benchmark::State& state)
{
    juce::String name;
    {
        const auto reply = OutsideJson::readObject(longPadNameReply());
        name = (*reply)["data"]["kits"][0]["pads"][2]["name"].toString();
    }

    for (auto _ : state)
    {
        auto role = drumRoleFromName(name);
        benchmark::DoNotOptimize(role);
    }
    state.SetLabel(juce::String(name.length()).toStdString() + "-character name");
}
BENCHMARK(DrumRoleOfALongPadName)->Unit(benchmark::kMillisecond);

} // namespace
