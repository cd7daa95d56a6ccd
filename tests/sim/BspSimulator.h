#pragma once

// A BeatStep Pro on the in-process MIDI backend. It listens to the main USB output the plug-in
// sends to and answers on the paired input, as the device does: a working project and the
// stored Project 1 (Recall copies stored to working, Store the reverse); block reads answered
// from the working project and block writes stored in it, each acknowledged; the settings
// groups 1 to 8 (48 parameters each, in two replies and an acknowledgement) and the six extra
// settings. Its project starts as the generated whole project of the test fixture.
//
// Answers are sent from a thread of the simulator's own, never from the sender's thread; the
// destructor stops listening first and then joins that thread.
//
// Faults are switched on by the test (Faults): silence after some block reads, a write left
// unacknowledged, a short or long acknowledgement, writes that do not stick, a settings group
// with 47 parameters, a repeated parameter or a data byte of 0x80 or more, a block reply with
// such a byte, an oversize message, a flood of replies after Recall, and MIDI Start or Stop
// pressed on the device after some messages.

#include "tests/support/InProcessMidi.h"
#include "transfer/bsp/BspProtocol.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test
{

// The ports of one BeatStep Pro: its main USB pair and its editor pair, all of one device.
struct BspPorts
{
    juce::String output = "bsp-out";          // the plug-in sends here
    juce::String input = "bsp-in";            // the device answers here
    juce::String editorOutput = "bsp-ed-out"; // the editor pair ("... Editor")
    juce::String editorInput = "bsp-ed-in";
    juce::String device = "bsp-1";
    juce::String name = "Arturia BeatStepPro";

    // Declares the four ports on the backend.
    void declare(InProcessMidi& midi) const;
};

class BspSimulator
{
public:
    enum class SettingsFault
    {
        none,
        missingParameter,  // the group ends after 47 parameters
        repeatedParameter, // one parameter comes twice (48 pairs, 47 distinct)
        highDataByte,      // one value byte is 0x80
    };

    // What the device does wrong; counts are of messages of that kind heard from now on.
    struct Faults
    {
        int silentAfterReads = -1;          // block reads answered before the device falls silent
        int highByteAfterReads = -1;        // reads answered before one reply carries a value byte 0x80
        int oversizeAfterReads = -1;        // reads answered before a 257-byte message precedes a reply
        int unacknowledgedAfterWrites = -1; // writes acknowledged before one is stored but not acknowledged
        int shortAckAfterWrites = -1;       // ... before one is acknowledged with eight bytes
        int longAckAfterWrites = -1;        // ... before one is acknowledged with ten bytes
        bool writesDoNotStick = false;      // writes are acknowledged and never stored
        int settingsGroup = 0;              // the group whose replies carry the settings fault
        SettingsFault settings = SettingsFault::none;
        bool silentSettings = false;      // settings group requests get no answer
        bool silentExtraSettings = false; // extra setting requests get no answer
        int floodOnRecall = 0;            // messages sent at once after each Recall, delivered before
                                          // the Recall's send returns
        int startAfterMessages = -1;      // messages heard before MIDI Start is pressed on the device
    };

    enum class Kind
    {
        blockRead,
        blockWrite,
        settingsRequest,
        extraSettingRequest,
        recall,
        store,
        other,
    };

    struct Entry
    {
        double timeMs = 0.0; // juce::Time::getMillisecondCounterHiRes() when heard
        std::vector<std::uint8_t> bytes;
        Kind kind = Kind::other;
    };

    using Values = std::map<std::string, int>;

    // Listens on ports.output and answers on ports.input; the project is the fixture's whole
    // project of that seed, stored and working alike.
    BspSimulator(InProcessMidi& midi, BspPorts ports, std::uint32_t seed = 1);
    ~BspSimulator();

    static Kind kindOf(bsp::ByteView bytes);

    void setFaults(const Faults& faults);

    Values working() const;
    Values stored() const;
    // The keys whose value in after is new or differs from before, with after's value.
    static Values changedValues(const Values& before, const Values& after)
    {
        Values changed;
        for (const auto& [key, value] : after)
            if (const auto old = before.find(key); old == before.end() || old->second != value)
                changed[key] = value;
        return changed;
    }
    std::optional<int> workingValue(const std::string& key) const;
    std::optional<int> storedValue(const std::string& key) const;
    // Changes a value as the user does on the device and saves it (both projects).
    void setValue(const std::string& key, int value);
    void setStoredValue(const std::string& key, int value);

    // MIDI Start or Stop on the device, now.
    void pressStart();
    void pressStop();

    std::vector<Entry> transcript() const;
    int count(Kind kind) const;
    void clearTranscript();
    // Returns once everything heard so far has been answered; false on timeout.
    bool waitUntilIdle(int timeoutMs = 5000);
    // While on, what the device hears waits unanswered, in the order heard; switched off, it is
    // answered as it would have been.
    void holdAnswers(bool on);

    BspSimulator(const BspSimulator&) = delete;
    BspSimulator& operator=(const BspSimulator&) = delete;

private:
    void hear(const juce::MidiMessage& message);
    void loop();
    // Under the lock: what to send in answer to one message.
    std::vector<std::vector<std::uint8_t>> answer(const Entry& entry);
    std::vector<std::vector<std::uint8_t>> answerRead(const bsp::ProjectAddress& address);
    std::vector<std::vector<std::uint8_t>> answerWrite(const bsp::ProjectAddress& address,
                                                       const std::vector<int>& values);
    std::vector<std::vector<std::uint8_t>> answerSettings(int group);
    static bool due(int& counter);

    InProcessMidi& midi;
    const BspPorts ports;

    mutable std::mutex mutex; // everything below
    std::condition_variable changed;
    Values workingProject, storedProject;
    Faults faults;
    std::vector<Entry> log;
    std::deque<Entry> inbox;
    bool handling = false;
    bool holding = false;
    bool quitting = false;
    int heardCount = 0;

    std::thread thread;
    InProcessMidi::Attachment attachment; // declared last: it is detached first
};

} // namespace kestrova::tamberlin::test
