#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
class Lane;
struct NativePattern;
class TimingDiscoveryPump;

// The lane editor's Analog Rytm tools without their controls: the Rytm port and device choice,
// reading and writing the step editor's slot, the REST pattern (choose, create, check), restoring
// a backup, undoing an editor edit, auditioning the stored pattern on the lane's hardware port,
// and the transfer status line with the tools' enabled states. Each operation only starts a job
// of the lane's Rytm worker or asks the lane; results come back through the lane and are shown by
// the next refresh. Refusals are never thrown out of an operation: they become the text of the
// transfer status line, or the worker's status says why.
//
// The slot is the step editor's (0..127) and the device the SysEx device id (0..15), as the
// editor's controls hold them. Message thread only.
class RytmTransferTools
{
public:
    // What the tools ask of their editor.
    struct Hooks
    {
        // Stores the chosen Rytm ports and device id in the lane and opens them in its worker;
        // false (having said why in the transfer status line) without both ports.
        std::function<bool(bool force)> openNativePorts;
        // Rebuilds the Rytm port lists.
        std::function<void()> refreshNativePorts;
        // Shows the slot in the step editor, reloading its draft.
        std::function<void(int slot)> selectEditorSlot;
        // Takes the lane's arrangement into the arranger when it changed outside the editor.
        std::function<void()> reloadArrangement;
        // Puts a text into the transfer status line (`transferStatusLabel`).
        std::function<void(const juce::String& text)> showTransferStatus;
        // Whether the editor's Live bridge has a request in flight.
        std::function<bool()> bridgeBusy;
        // The editor's refresh.
        std::function<void()> refresh;
    };

    // Enabled states and texts of the tools' controls for one refresh.
    struct States
    {
        bool readLibrary = false;     // also refreshPattern, restSlotBox, createRest, checkRest
        bool cancelDiscovery = false; // a discovery is active or awaiting its reply
        bool rytmPorts = false;       // the Rytm port and device boxes, their Refresh ports, Read Rytm
        bool patternEditor = false;   // the step editor, and Set up REST
        bool writeRytm = false;
        bool restoreBackup = false;
        bool undoEdit = false;
        bool audition = false;
        bool auditionBars = false;
        juce::String auditionText; // "Audition" or "Stop audition"
    };

    // The REST texts for the lane's REST slot.
    struct RestTexts
    {
        juce::String note;         // restNoteLabel
        juce::String setUpButton;  // setUpRestButton
        juce::String createButton; // createRestButton
        juce::String status;       // restStatusLabel
    };

    // Largest file taken as a pattern backup.
    static constexpr std::int64_t largestBackupBytes = 20000;

    RytmTransferTools(Lane& lane, TimingDiscoveryPump& pump, Hooks hooks);
    // Stops an audition running on the lane's hardware port.
    ~RytmTransferTools();

    RytmTransferTools(const RytmTransferTools&) = delete;
    RytmTransferTools& operator=(const RytmTransferTools&) = delete;

    // The Rytm input, output or device box changed (the ids of the chosen ports, empty for
    // none): nothing while a transfer or discovery runs; otherwise the choice is stored in the
    // lane, the timing slots waiting are dropped and the host is told.
    void nativePortsChanged(const juce::String& inputId, const juce::String& outputId, int device);
    // "Refresh ports": rebuilds the port lists and opens the chosen ports again.
    void refreshRytmPorts();

    // "Rytm to Editor": reads the slot into the lane's store.
    void readRytm(int slot, int device);
    // "Editor to Rytm": a checked write of the slot's record with its draft; nothing for a slot
    // never read.
    void writeRytm(int slot, int device);

    // The REST slot box chose the item (id = slot + 1; ids below 2 give A01).
    void chooseRestSlot(int itemId);
    // "Create REST": the REST slot becomes a one-bar rest on the device.
    void createRest(int device);
    // "Check REST": reads the REST slot.
    void checkRest(int device);

    // "Restore backup to Rytm": writes the backup file (nothing when none is chosen) to the
    // slot, after checking that it is a pattern dump of that slot and that the slot was read.
    void restoreBackup(const std::optional<juce::File>& backup, int slot, int device);
    // "Undo editor edit": takes the lane's last pattern edit back; then shows the slot again.
    void undoEdit(int slot);

    // "Audition": stops a running audition, else plays the slot's stored pattern for `bars`
    // bars on the lane's hardware port, or says why not.
    void audition(int slot, int bars);

    // The refresh's transfer status: the discovery's status, else the worker's, put into the
    // status line only when it differs from the text put there last.
    void refreshTransferStatus();
    // Makes the next refreshTransferStatus write the status line again.
    void forgetShownTransferStatus() { shownStatus.clear(); }
    const juce::String& shownTransferStatus() const noexcept { return shownStatus; }

    States states(int slot, bool backupChosen) const;
    RestTexts restTexts() const;

    // The pattern a backup file of the slot holds, read with its size checked before and while
    // reading. Throws std::runtime_error with a user sentence when the file is none, cannot be
    // read or belongs to another slot, and with the codec's own text when it does not decode.
    // Message thread.
    static NativePattern readPatternBackup(const juce::File& file, int slot);

private:
    bool transferBusy() const;
    bool editorBusy() const;
    bool hasRecord(int slot) const;
    juce::String auditionOutcome(int slot, int bars);
    void show(const juce::String& text);
    juce::String transferStatus() const;
    // A refusal just put into the status line stays there until the status itself changes.
    void keepShownText();
    void refresh();

    Lane& lane;
    TimingDiscoveryPump& pump;
    const Hooks hooks;
    juce::String shownStatus; // the text last put into the status line by refreshTransferStatus
};

} // namespace kestrova::tamberlin
