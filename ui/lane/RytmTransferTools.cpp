/*
 * Turns the lane editor's Rytm controls into jobs of the lane's transfer worker and into text for
 * the transfer status line. Operations that talk to the device open the ports through a hook
 * first, start their job only when it returns true, and then run the editor's refresh. Two paths
 * write the line: show puts text there at once, while refreshTransferStatus writes only when the
 * lane's status differs from shownStatus. Busy and record states are asked of the lane at each
 * call, so shownStatus is the only thing here that changes over time.
 */
#include "ui/lane/RytmTransferTools.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "instruments/InstrumentProfile.h"
#include "platform/SlotLabel.h"
#include "transfer/NativeRytm.h"
#include "transfer/rytm/NativePattern.h"
#include "ui/lane/LaneBusy.h"
#include "ui/lane/TimingDiscoveryPump.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin
{
namespace
{
// Carries a sentence for the user out of nested checks as an exception. restoreBackup catches it
// and shows the text unchanged, so it must read well in the status line.
[[noreturn]] void refuseRytmTransfer(const juce::String& sentence)
{
    throw std::runtime_error(sentence.toStdString());
}

// Shared by the routing check and the port check of auditionOutcome, which have the same remedy.
const juce::String outputMissing = "Choose Direct MIDI and a connected Rytm output in Setup > Connections.";
} // namespace

RytmTransferTools::RytmTransferTools(Lane& laneToServe, TimingDiscoveryPump& discoveryPump, Hooks editorHooks)
    : lane(laneToServe), pump(discoveryPump), hooks(std::move(editorHooks))
{
}

RytmTransferTools::~RytmTransferTools()
{
    // The audition runs in the lane, which may live on after the editor, so it is stopped here
    // without first asking whether one is active.
    lane.commands().stopAudition();
}

bool RytmTransferTools::transferBusy() const
{
    const auto& run = lane.patternDiscovery().state();
    // Both discovery flags are tested, so a run that is no longer active but is still owed a reply
    // counts as busy too.
    return lane.rytmStore().rytmTransfer().busy() || run.active || run.awaitingReply;
}

bool RytmTransferTools::editorBusy() const
{
    // An editor that sets no bridgeBusy hook counts as having an idle bridge.
    return isLaneBusy(lane, hooks.bridgeBusy && hooks.bridgeBusy());
}

bool RytmTransferTools::hasRecord(int slot) const
{
    // Asks the natives map, not the library map the timing pump uses, so a slot whose timing is
    // known does not count for that reason alone.
    return lane.rytmStore().patternData()->natives.count(slot) != 0;
}

void RytmTransferTools::show(const juce::String& text)
{
    if (hooks.showTransferStatus)
        hooks.showTransferStatus(text);
}

void RytmTransferTools::refresh()
{
    if (hooks.refresh)
        hooks.refresh();
}

void RytmTransferTools::nativePortsChanged(const juce::String& inputId, const juce::String& outputId, int device)
{
    // Changing ports under a running job would split it between two devices, so the whole change
    // is dropped, not postponed.
    if (transferBusy())
        return;
    lane.rytmStore().saveNativeSettings(inputId, outputId, device);
    // Slots queued for the former ports or device must not be read from the new ones. The host is
    // told last, when the settings and the queue already agree.
    pump.forgetTimingSlots();
    lane.patternDiscovery().clearDiscoveryStatus();
    lane.stateChanged();
}

void RytmTransferTools::refreshRytmPorts()
{
    if (transferBusy())
        return;
    // The lists are rebuilt before the ports are opened, so that the open works from current
    // entries. The true below forces it, where the other operations pass false.
    if (hooks.refreshNativePorts)
        hooks.refreshNativePorts();
    if (hooks.openNativePorts)
        hooks.openNativePorts(true);
}

void RytmTransferTools::readRytm(int slot, int device)
{
    // transferStatus prefers the discovery's text, so an old one would hide the progress of this
    // read. Forgetting shownStatus as well lets the worker's text be written even if it equals the
    // last one.
    lane.patternDiscovery().clearDiscoveryStatus();
    forgetShownTransferStatus();
    // When the ports do not open, the hook has already put its reason into the line. keepShownText
    // marks the current status as shown, so the refresh below leaves that reason standing.
    if (hooks.openNativePorts && hooks.openNativePorts(false))
        lane.rytmStore().rytmTransfer().read(slot, device, false);
    else
        keepShownText();
    refresh();
}

// The store is asked here, not the worker directly as in readRytm, because the store holds the
// record and the draft that make up the write.
void RytmTransferTools::writeRytm(int slot, int device)
{
    // A slot never read sends nothing; a refused job is told by the worker's status.
    if (hooks.openNativePorts && hooks.openNativePorts(false))
        (void)lane.rytmStore().writeRytm(slot, device);
    refresh();
}

void RytmTransferTools::chooseRestSlot(int itemId)
{
    // The lane takes the slot; another slot than before is not a verified rest.
    lane.commands().setRestSlot(juce::jlimit(0, 127, itemId - 1));
}

void RytmTransferTools::createRest(int device)
{
    if (hooks.openNativePorts && hooks.openNativePorts(false))
    {
        // Taken once, so that the step editor and the job work on the same slot.
        const int slot = lane.status().restSlot;
        if (hooks.selectEditorSlot)
            hooks.selectEditorSlot(slot);
        // The old verification is dropped only when the worker took the job. A refused job leaves
        // the hardware as it was, so what was verified still holds.
        if (lane.rytmStore().rytmTransfer().createRest(slot, device))
            lane.commands().forgetRestVerification();
    }
    refresh();
}

void RytmTransferTools::checkRest(int device)
{
    if (hooks.openNativePorts && hooks.openNativePorts(false))
    {
        const int slot = lane.status().restSlot;
        if (hooks.selectEditorSlot)
            hooks.selectEditorSlot(slot);
        // The check is an ordinary read of the slot; restTexts later words the verdict from the
        // lane's restIsOneBar.
        lane.rytmStore().rytmTransfer().read(slot, device, false);
    }
    refresh();
}

NativePattern RytmTransferTools::readPatternBackup(const juce::File& file, int slot)
{
    // Only a regular file of at most the largest size is opened (a device, a pipe or a folder
    // never is), and no more than one byte past that size is read, so a file that grows after
    // the check is refused too.
    std::error_code error;
    const std::filesystem::path path(file.getFullPathName().toStdString());
    // The empty path is tested first, and the error_code overload makes a file system failure come
    // back as false instead of an exception with wording of its own.
    if (file.getFullPathName().isEmpty() || !std::filesystem::is_regular_file(path, error) ||
        file.getSize() > largestBackupBytes)
        refuseRytmTransfer("Select a valid pattern backup.");

    juce::FileInputStream in(file);
    if (!in.openedOk())
        refuseRytmTransfer("Cannot read the backup file.");
    // The extra byte tells a full file from one that is too long: 20000 bytes leave taken at 20000
    // and pass, while a 20001st fills the buffer and is refused below.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(largestBackupBytes) + 1);
    std::size_t taken = 0;
    while (taken < bytes.size())
    {
        // A read may deliver less than was asked for, so each pass goes on behind the bytes
        // already taken.
        const int got = in.read(bytes.data() + taken, static_cast<int>(bytes.size() - taken));
        if (got < 0)
            refuseRytmTransfer("Cannot read the backup file.");
        if (got == 0)
            break;
        taken += static_cast<std::size_t>(got);
    }
    // A failed read can look like the end of the file, so the stream's status is asked before a
    // short result is believed.
    if (in.getStatus().failed())
        refuseRytmTransfer("Cannot read the backup file.");
    if (taken > static_cast<std::size_t>(largestBackupBytes))
        refuseRytmTransfer("Select a valid pattern backup.");
    // Cut to the bytes really read, so that the decoder does not see the zero padding.
    bytes.resize(taken);

    // A work-buffer dump is taken too: the worker sends every write as a stored pattern of the
    // job's slot.
    const auto pattern = NativePattern::decode(bytes);
    // The dump names its own slot in this header byte. Without the comparison a backup of one slot
    // could overwrite another.
    if (pattern.header[9] != slot)
        refuseRytmTransfer("Backup belongs to a different pattern slot.");
    return pattern;
}

void RytmTransferTools::restoreBackup(const std::optional<juce::File>& backup, int slot, int device)
{
    if (!backup.has_value())
        return;
    lane.patternDiscovery().clearDiscoveryStatus();
    forgetShownTransferStatus();
    if (!hooks.openNativePorts || !hooks.openNativePorts(false))
    {
        keepShownText();
        return refresh();
    }
    try
    {
        // The file is read and decoded completely before the store is asked, so a bad file sends
        // nothing.
        const auto pattern = readPatternBackup(*backup, slot);
        // A job the worker refuses is told by its status, which the refresh shows.
        if (lane.rytmStore().restoreBackup(slot, device, pattern) == RytmPatternStore::BackupWrite::notRead)
            refuseRytmTransfer("Read this Rytm slot before restoring its backup.");
    }
    catch (const std::exception& refusal)
    {
        // Sentences from refuseRytmTransfer and the decoder's own errors both arrive here.
        // keepShownText must follow, or the refresh could replace the refusal with the worker's
        // older status.
        show(juce::String::fromUTF8(refusal.what()));
        keepShownText();
    }
    refresh();
}

void RytmTransferTools::undoEdit(int slot)
{
    // The undo comes first because both views below reload from the lane. No job is started, which
    // is why the text can say the hardware is unchanged.
    lane.patterns().undoPatternEdit();
    if (hooks.reloadArrangement)
        hooks.reloadArrangement();
    if (hooks.selectEditorSlot)
        hooks.selectEditorSlot(slot);
    show("Editor restored. Rytm hardware unchanged.");
    refresh();
}

// Returns the status sentence for every outcome and starts an audition only after all checks pass.
// The running audition is tested first, so the same button can stop it whatever else has changed.
juce::String RytmTransferTools::auditionOutcome(int slot, int bars)
{
    const auto status = lane.status();
    if (status.auditionActive)
    {
        lane.commands().stopAudition();
        return "Stopping audition...";
    }
    if (status.profileIndex != 0)
        return "Audition is available for Rytm stored patterns.";
    // A negative position means the host stands; 0.0 already counts as playing from the very
    // start.
    if (status.hostPosition >= 0.0 || status.hostRendersOffline)
        return "Stop Live before auditioning a pattern.";
    const auto* owner = lane.bspOwner();
    if (!owner->status().delayedStart)
        return "Choose Start when cued in Setup > Playback before auditioning; Quillmarch must own clock and "
               "transport.";
    if (transferBusy())
        return "Finish or cancel the current pattern read/transfer first.";
    // Outside a clock group the lane's own profile and routing decide whether it has a hardware
    // output. Inside one, the group's owner is asked whether the output is held elsewhere.
    if (status.clockGroupSize == 0 ? (!profileAt(status.profileIndex).hardware() || !status.directRouting)
                                   : owner->status().outputOwnedElsewhere)
        return outputMissing;
    if (owner->status().hardwarePortStatus != DirectMidiOutput::ready)
        return outputMissing;

    // An audition plays what the device has stored, so a slot that is unread or has unsent edits
    // would sound different from what the editor shows. Only asSent goes on.
    switch (lane.rytmStore().storedPattern(slot))
    {
    case RytmPatternStore::StoredPattern::notRead:
        return "Read this Rytm slot first. Audition plays the stored hardware pattern.";
    case RytmPatternStore::StoredPattern::unsent:
        return "Local edits are unsent. Write Rytm explicitly before auditioning those edits; audition never "
               "writes a pattern.";
    case RytmPatternStore::StoredPattern::unusable:
        return "Read this Rytm slot again before auditioning.";
    case RytmPatternStore::StoredPattern::asSent:
        break;
    }

    auto& parameters = lane.parameterState();
    PatternAudition request;
    // Raw parameter values are atomic floats, so each is loaded once and the channel is cut to a
    // whole number.
    request.channel = static_cast<int>(parameters.getRawParameterValue("channel")->load());
    request.program = slot;
    request.bars = bars;
    request.tempo = status.hostTempo;
    request.barLength = status.barLength;
    request.lead = parameters.getRawParameterValue("lead")->load();
    // The lane can still refuse after all the checks above, so its answer decides which text is
    // shown.
    if (!lane.commands().audition(request))
        return "Audition unavailable: check the MIDI port and stopped transport.";
    return "Auditioning stored " + slotLabel(slot) + "; local drafts and song cues unchanged.";
}

void RytmTransferTools::audition(int slot, int bars)
{
    show(auditionOutcome(slot, bars));
    refresh();
}

juce::String RytmTransferTools::transferStatus() const
{
    const auto& discoveryStatus = lane.patternDiscovery().state().status;
    return discoveryStatus.isNotEmpty() ? discoveryStatus : lane.rytmStore().rytmTransfer().status();
}

void RytmTransferTools::keepShownText()
{
    shownStatus = transferStatus();
}

void RytmTransferTools::refreshTransferStatus()
{
    const auto text = transferStatus();
    // Compares with the last status text, not with what the line displays. Text put there by show
    // therefore survives refreshes as long as the status stays the same.
    if (text == shownStatus)
        return;
    shownStatus = text;
    show(text);
}

RytmTransferTools::States RytmTransferTools::states(int slot, bool backupChosen) const
{
    const bool stopped = lane.status().hostPosition < 0.0;
    const bool auditioning = lane.status().auditionActive;
    const bool busy = editorBusy();
    const auto& run = lane.patternDiscovery().state();
    const bool record = hasRecord(slot);

    States states;
    states.readLibrary = stopped && !busy;
    // Not tied to busy, since the run to be canceled is itself work in progress.
    states.cancelDiscovery = run.active || run.awaitingReply;
    states.rytmPorts = !busy;
    states.patternEditor = !busy;
    states.writeRytm = !busy && record && stopped;
    states.restoreBackup = stopped && backupChosen && record && !busy;
    states.undoEdit = stopped && lane.rytmStore().patternUndoCount() != 0 && !auditioning && !busy;
    // Stays enabled during an audition even if the host has started, because the same button stops
    // it.
    states.audition = auditioning || (stopped && !transferBusy());
    states.auditionBars = !auditioning;
    states.auditionText = auditioning ? "Stop audition" : "Audition";
    return states;
}

RytmTransferTools::RestTexts RytmTransferTools::restTexts() const
{
    const auto label = slotLabel(lane.status().restSlot);
    RestTexts texts;
    texts.note = "Create REST replaces " + label +
                 " on the hardware with 16 empty steps. A backup is saved and the write verified. To use an existing "
                 "REST, choose Check REST instead.";
    texts.setUpButton = "REST " + label + ": setup / check...";
    texts.createButton = "Create REST in " + label;
    texts.status = lane.status().restIsOneBar
                       ? "Verified on last transfer. REST repeats until the next cue; effect tails may "
                         "continue."
                       : "Not verified. Check or create REST in Setup to enable Add REST.";
    return texts;
}

} // namespace kestrova::tamberlin
