/*
 * Turns one snapshot of a lane into the sentences its editor shows about preparation, playback,
 * delivery and cues. RefreshTerms::of gathers the snapshot, the member tests answer questions
 * about it, and the text functions ask those tests in a fixed order and return at the first case
 * that fits. The order therefore decides which message wins when several apply.
 */
#include "ui/lane/LaneStatusTexts.h"

#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/Lane.h"
#include "engine/timing/TimingTypes.h"
#include "platform/SlotLabel.h"
#include "ui/lane/LaneBusy.h"
#include "ui/look/Palette.h"
#include "ui/views/ArrangerView.h"

#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
// What became of the last Program Change attempt: any status but those of a cue sent or refused
// by the port is a buffer the host rejected.
juce::String attemptResult(CueStatus status)
{
    if (status == CueStatus::sentToHost)
        return "submitted to Live";
    if (status == CueStatus::queuedForPort)
        return "queued to port";
    if (status == CueStatus::portUnavailable)
        return "FAILED: port unavailable";
    if (status == CueStatus::portQueueFull)
        return "FAILED: queue full";
    return "FAILED: host buffer rejected";
}
} // namespace

bool RefreshTerms::busy() const noexcept
{
    // LaneWork is filled by position, so the five flags must stay in the order of its members.
    return isLaneBusy(
        LaneWork{status.rytmTransferBusy, discoveryRunning, status.bspTransferBusy, status.auditionActive, bridgeBusy});
}

bool RefreshTerms::outputReady() const noexcept
{
    // Within a clock group a ready port is not enough: the output must not be owned elsewhere.
    // Outside a group the ownership flag is ignored.
    return status.hardwarePortStatus == DirectMidiOutput::ready && !(inGroup() && status.outputOwnedElsewhere);
}

bool RefreshTerms::openingCueSent() const noexcept
{
    // lastCue holds the channel above seven program bits: channel 10 with program 5 is 10 * 128 +
    // 5 = 1285. Changing the channel or the opening cue, or sending a different cue afterwards,
    // makes the opening count as not sent.
    return openingProgram >= 0 && status.cuesSent != 0 &&
           status.lastCue == ((static_cast<int>(channel) << 7) | openingProgram) &&
           (status.lastSendStatus == CueStatus::sentToHost || status.lastSendStatus == CueStatus::queuedForPort);
}

bool RefreshTerms::preparationElapsed() const noexcept
{
    if (status.lastDirectDueMs < 0.0)
        return false;
    // 120 stands in when the host gives no tempo above zero, which also keeps the division below
    // defined.
    const double tempo = status.hostTempo > 0.0 ? status.hostTempo : 120.0;
    // The lead becomes milliseconds: 2 quarter notes at 120 BPM are 2 * 60000 / 120 = 1000 ms. A
    // short or zero lead still waits 50 ms.
    return nowMs - status.lastDirectDueMs >= std::max(lead * 60000.0 / tempo, 50.0);
}

bool RefreshTerms::atSongStart() const noexcept
{
    // With a delayed start any finite position will do; otherwise the host must stand within a
    // millionth of a quarter note of zero, so 4.0 passes only when delayed.
    return std::isfinite(status.hostPpq) && (delayed() || std::abs(status.hostPpq) < 0.000001);
}

juce::String RefreshTerms::deliveryWord() const
{
    return sendsDirect() ? "queued to MIDI port" : "submitted to Live track";
}

RefreshTerms RefreshTerms::of(const Lane& lane)
{
    RefreshTerms terms;
    // Profile, channel, lead and clock are taken from this one copy, so they agree with each
    // other. The opening program and the discovery state are read separately after it.
    terms.status = lane.status();
    terms.profile = profileAt(terms.status.profileIndex);
    terms.channel = terms.status.channel;
    terms.lead = terms.status.lead;
    terms.openingProgram = lane.arrangement().openingProgram();
    terms.nowMs = terms.status.clockMs;
    const auto& run = lane.patternDiscovery().state();
    terms.discoveryRunning = run.active || run.awaitingReply;
    return terms;
}

juce::String preparationText(const RefreshTerms& terms)
{
    const auto& status = terms.status;
    // A blocked start is reported whether the host runs or not, and wins over the running message.
    // Below this point the host is stopped.
    if (!terms.stopped() || status.startBlocked)
        return status.startBlocked
                   ? "START BLOCKED: stop Live, Prepare playback, wait, then retry. Ableton may still be playing."
                   : "Playback: host running. MIDI delivery does not confirm the hardware's current pattern.";
    if (terms.openingProgram < 0)
        return "Opening pattern: missing - add a cue at bar 1 or at/before your entry bar.";
    if (!terms.atSongStart())
        return "Opening pattern: return Live to 1.1.1 (or wait for host position), then Prepare playback.";
    const auto label = slotLabel(terms.openingProgram);
    if (!terms.openingCueSent())
        return "Opening pattern " + label + ": not prepared. Stop at the intended start and click Prepare playback.";
    if (terms.preparationElapsed())
        return "Opening pattern " + label + ": " + terms.deliveryWord() +
               "; preparation time elapsed. Test hardware timing before use.";
    return "Opening pattern " + label + ": " + terms.deliveryWord() +
           "; waiting for preparation time. Keep Live stopped.";
}

juce::String compactStatusText(const RefreshTerms& terms)
{
    const auto& status = terms.status;
    const bool playing = !terms.stopped();
    if (status.startBlocked)
        return "Start blocked - stop Live and prepare playback. See Status.";
    // Bars count from 1: stop bar 9 with a bar length of 4 gives (9 - 1) * 4 = 32, and position 32
    // itself already counts as stopped. A stopBar of 0 skips the test.
    if (playing && terms.delayed() && terms.sendsDirect() && status.stopBar > 0 &&
        status.hostPosition >= (status.stopBar - 1) * status.barLength)
        return "Rytm stopped at song Stop cue | Live continues";
    if (status.cueCount == 0)
        return "No pattern cues loaded | Read Live cues or add cues in Arranger";
    if (terms.delayed() && status.startBar == 0)
        return "Rytm waiting | Add a Start Rytm cue in the Arranger";
    // Both cases in here return, so the connection and preparation hints below appear only while
    // the host is stopped.
    if (playing)
    {
        if (terms.delayed() && !status.transportStarted)
            return "Rytm waiting | Starts at bar " + juce::String(status.startBar);
        return terms.delayed() ? "Rytm transport running | Following Live" : "Live playing | Pattern cues active";
    }
    if (terms.sendsDirect() && !terms.outputReady())
        return "Playback output not connected - Setup > Connections";
    if (terms.openingProgram < 0)
        return "Add an opening cue before preparing playback";
    if (terms.openingCueSent() && terms.preparationElapsed())
        return "Opening cue prepared | Hardware timing needs a playback test";
    return "Stopped | Prepare the opening cue before pressing Live Play";
}

juce::String connectionSummaryText(const juce::String& routingStatus, bool liveConnected)
{
    return "Rytm output: " + routingStatus + " (hardware response unverified)  |  Live clips: " +
           (liveConnected ? "bridge responded to last check" : "not checked - Connect Live");
}

juce::String startModeNoteText(bool delayed)
{
    return delayed ? "Ableton plays the intro while the Rytm stays stopped. Place a Start Rytm cue in the Arranger. At "
                     "that cue the selected pattern begins at step 1. This mode requires the external sync changes "
                     "in Setup."
                   : "The Rytm starts when Ableton starts. Prepare the opening pattern first so bar 1 is not missed. "
                     "Mute audio yourself if you want a silent intro in this mode.";
}

juce::String deliveryText(const RefreshTerms& terms)
{
    const auto& status = terms.status;
    // A pending send-now request is mentioned only before the first attempt; afterwards the last
    // attempt is shown.
    if (status.cuesSent == 0)
        return status.sendNowWord != 0 ? "Send now: waiting for host processing" : "No Program Change attempted yet";
    // Undoes the packing compared in openingCueSent: 1285 & 127 gives program 5 and 1285 >> 7
    // gives channel 10.
    const int program = status.lastCue & 127;
    const int channel = status.lastCue >> 7;
    // patternLabel is asked only for programs within a custom profile's count; others get the slot
    // label, where program 5 is A06.
    const auto pattern = terms.profile.custom != nullptr && program < terms.profile.patternCount
                             ? patternLabel(status.profileIndex, program)
                             : slotLabel(program);
    const auto result = attemptResult(status.lastSendStatus);
    return "Last attempt: " + pattern + " / CH " + juce::String(channel) + " / " + result + " | attempts " +
           juce::String(status.cuesSent) + " | port dispatched " + juce::String(status.hardwareDispatched) +
           " | canceled " + juce::String(status.hardwareCanceled);
}

juce::String configStatusText(const juce::String& loadedName, bool modified, const juce::String& message)
{
    auto text = loadedName + (modified ? " - modified" : " - unchanged");
    if (message.isNotEmpty())
        text << " | " << message;
    return text;
}

CueStatusLine cueStatusLine(const LaneStatus& status)
{
    // A queued cue word takes precedence over cueStatus, whatever that says.
    if (status.queuedCueWord != 0)
        return {"Waiting for host processing", ui::mutedColour};
    return {statusText(status.cueStatus),
            status.cueStatus == CueStatus::queuedForBar ? ui::goldColour : ui::mutedColour};
}

} // namespace kestrova::tamberlin
