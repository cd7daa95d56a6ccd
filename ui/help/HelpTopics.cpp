/*
 * Builds the help topics for an instrument, choosing the wording by the kind of profile.
 * helpTopics looks the profile up, sorts it into one topic set and calls that set's builder. The
 * builders hand raw text to topic, which fills in key and folder names and pairs each action code
 * with its label. The Rytm and Roland builder then puts the reasons from helpDecision in front of
 * the steps; the other builders return their lists as they are. Nothing is kept between calls.
 * Some texts quote another topic's title as a search phrase, so a title and its quotes must change
 * together.
 */
#include "ui/help/HelpTopics.h"

#include "instruments/InstrumentProfile.h"
#include "platform/UserFolders.h"
#include "ui/look/Shortcuts.h"

namespace kestrova::tamberlin
{
namespace
{
// One value for each family of help texts, not for each instrument. It is finer than the list
// builders in one respect and coarser in another: Rytm and Roland share a builder, while several
// Roland models share one value and are told apart later from the profile's own data.
enum class TopicSet
{
    // Chosen for profiles that carry a custom definition. Their texts stay general, because the
    // route, labels and messages come from that definition.
    definition,
    sq1,
    bsp,
    rytm,
    roland
};

// Sorts a profile by testing it from the most specific property to the least, and the first match
// wins. A profile that passes two tests gets the earlier set, so moving a test can change the help
// of an instrument that nobody meant to touch. A profile that passes none is treated as a Roland
// instrument.
TopicSet topicSetOf(const InstrumentProfile& profile)
{
    // This has to stay first: a custom profile may also answer yes to the tests below, and it
    // would then get instructions written for a different instrument.
    if (profile.custom != nullptr)
        return TopicSet::definition;
    if (profile.bsp())
        return TopicSet::bsp;
    if (profile.transportOnly())
        return TopicSet::sq1;
    // By now the BeatStep Pro and transport-only profiles have left, so what remains with
    // hardware() true gets the Rytm texts. A new hardware instrument needs its own test above this
    // line, or its help will speak of the Rytm.
    if (profile.hardware())
        return TopicSet::rytm;
    // The fallback for profiles without a custom definition that match none of the tests above.
    return TopicSet::roland;
}

// Turns the profile's name into a JUCE string for use in a title. The bytes are decoded as UTF-8,
// so a name with accented letters survives, which the plain const char* constructor of
// juce::String does not promise.
juce::String displayName(const InstrumentProfile& profile)
{
    // The length is passed along with the pointer, so the name does not have to end in a null
    // byte. JUCE takes the length as an int, hence the cast.
    return juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size()));
}

// A folder as the user types it: the home folder written as "~".
juce::String folderText(const juce::File& folder)
{
    // JUCE returns full path names without a trailing separator except for a root folder, which is
    // why the comparison below adds the separator itself.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    const auto path = folder.getFullPathName();
    // The separator belongs to the prefix so that only whole folder names match. With the home
    // folder /home/ann, the path /home/ann/Data becomes ~/Data, but /home/anna/Data stays as it
    // is; a bare prefix test would turn it into ~a/Data. The home folder itself has no separator
    // after it and needs the equality test. An empty home would reduce the prefix to a single
    // separator and match absolute Unix paths, so it is ruled out first.
    if (home.isNotEmpty() && (path == home || path.startsWith(home + juce::File::getSeparatorString())))
        return "~" + path.substring(home.length());
    return path;
}

// The texts are written with %cmd% and %alt% for the modifier keys and %data% for the user data
// folder, so that one text serves every platform.
juce::String localised(juce::String text)
{
    // Each replace returns a new string, and the calls run from left to right. The folder goes in
    // last, so a folder whose own name contains %cmd% or %alt% is shown unchanged. A placeholder
    // that is not listed here passes through and appears in the help as typed.
    return text.replace("%cmd%", ui::commandKeyName())
        .replace("%alt%", ui::optionKeyName())
        .replace("%data%", folderText(userDataFolder()));
}

// The single way in which this code makes a topic, so the placeholder and label rules hold for
// each one. Only the body has its placeholders filled in: a %cmd% in the title would be shown
// literally. Callers pass raw text and must not localise it first.
HelpTopic topic(const char* id, juce::String title, int action, const juce::String& body)
{
    // The values follow the member order of HelpTopic, so reordering its fields means reordering
    // them here. The label is looked up from the same code that is stored beside it, which keeps
    // the two from disagreeing. An unknown code gives an empty label.
    return {id, std::move(title), localised(body), helpActionLabel(action), action};
}

// Texts shared by several sets.

juce::String basicsBody(TopicSet set)
{
    // These are the four parts that depend on the instrument. Each case sets all of them; one left
    // out would not fail, it would only leave an empty paragraph in the finished text.
    juce::String pattern, lane, draft, result;
    // There is no default case, so compilers that warn about unhandled enumerators can point here
    // when a set is added to TopicSet.
    switch (set)
    {
    case TopicSet::rytm:
        // The range A01 to H16 is eight letters times sixteen numbers, 128 slots, the same total
        // that the native length topic gives for reading the whole library.
        pattern = "Pattern: a pattern stored on the Analog Rytm, named by its slot from A01 to H16. Quillmarch selects "
                  "stored patterns; it makes no sound of its own.";
        lane = "Lane: one instrument conducted by this plug-in, with its own cues, markers and routing. Lane 1 plays "
               "through the plug-in's MIDI output; lanes 2 to 8 each have a virtual MIDI port of their own.";
        // The button names appear in two forms, because the editor text uses Rytm to Editor and
        // other topics use Read Rytm for the same action. Keep both forms in step with the native
        // and notes topics, which pair them in the same way.
        draft = "Draft: changes made in the Pattern Editor that are not yet sent to the Rytm. Read Rytm (the Rytm to "
                "Editor button) replaces the draft with the stored pattern; Write Rytm (Editor to Rytm) backs up the "
                "slot, sends the draft and reads it back to check it.";
        // The words after "search Help for" are the title of the Rytm routing topic. If that title
        // changes, a user who types this phrase no longer finds it.
        result = "Expected result: you know the words the other tasks use. Next, search Help for Connect the Analog "
                 "Rytm.";
        break;
    case TopicSet::bsp:
        pattern = "Pattern: one of the 16 patterns of a BeatStep Pro sequencer row in Project 1. A cue selects it by "
                  "number; Quillmarch makes no sound of its own.";
        // The three rows count as three lanes but share transport and clock, so this wording
        // differs from the one used for the other sets, where a lane stands alone.
        lane = "Lane: one instrument conducted by this plug-in. A BeatStep Pro takes three lanes, SEQ 1, SEQ 2 and "
               "DRUM, which share one play and stop and one clock.";
        draft = "Draft: changes made in the Pattern Editor that are not yet sent to the BeatStep Pro. Read pattern "
                "replaces the draft with the stored pattern; Write BSP backs up, sends the changed blocks and "
                "verifies them.";
        // Quotes the title of the BeatStep Pro routing topic and has to match it word for word.
        result = "Expected result: you know the words the other tasks use. Next, search Help for Connect the "
                 "BeatStep Pro.";
        break;
    case TopicSet::sq1:
        // Says outright that no pattern is selected: this lane carries only start, stop and clock,
        // so the general paragraph about cues that follows must not be read as a promise to switch
        // SQ-1 patterns.
        pattern = "Pattern: the SQ-1 plays the steps entered on the instrument itself. Quillmarch does not select "
                  "SQ-1 patterns; it starts and stops the sequence and sends it clock.";
        lane = "Lane: one instrument conducted by this plug-in, with its own cues, markers and routing. Lane 1 plays "
               "through the plug-in's MIDI output; lanes 2 to 8 each have a virtual MIDI port of their own.";
        draft = "Draft: the SQ-1 keeps its steps on the instrument, so its lane has no Pattern Editor draft. Edit the "
                "steps on the SQ-1.";
        // Quotes the title of the SQ-1 routing topic and has to match it word for word.
        result = "Expected result: you know the words the other tasks use. Next, search Help for Connect the Korg "
                 "SQ-1 over USB.";
        break;
    case TopicSet::roland:
    case TopicSet::definition:
        // One text serves all Roland models, so it gives both naming schemes. The models are told
        // apart only in rytmOrRolandTopics, where the profile is at hand.
        pattern = "Pattern: a variation of the pattern loaded inside the Roland instrument, Var A to Var H (Var 1 to "
                  "Var 8 on the TB-303). Quillmarch selects variations; it makes no sound of its own.";
        lane = "Lane: one instrument conducted by this plug-in, with its own cues, markers and routing. Lane 1 plays "
               "through the plug-in's MIDI output; lanes 2 to 8 each have a virtual MIDI port of their own.";
        draft = "Draft: the Roland instrument keeps its patterns itself, so its lane has no Pattern Editor draft. "
                "Edit the pattern inside the Roland instrument.";
        // The Roland routing title contains the instrument's name, which this function does not
        // receive, so the task is described here and its title is not quoted.
        result = "Expected result: you know the words the other tasks use. Next, open the Connect task at the top of "
                 "this list.";
        break;
    }
    // Joins the parts in a fixed order: pattern, cue, lane, start and stop, draft, result. The cue
    // and start/stop paragraphs are the same for each set and so stand here once. The text refers
    // forward, since a cue is explained through the word pattern and the Start marker through the
    // word lane, so moving a paragraph can use a term before it is explained.
    return pattern +
           "\n\nCue: an instruction at a song bar to switch to a pattern. The instrument keeps playing "
           "that pattern until the next cue, a Stop or the end of the song.\n\n" +
           lane +
           "\n\nStart / Stop: the green Start marker and the red Stop marker set where this lane's instrument "
           "starts and stops. The right edge of a cue block is not a Stop: a pattern repeats until something else "
           "is cued.\n\n" +
           draft + "\n\n" + result;
}

// hasPatternEditor: the lane's instrument has a Pattern Editor (the Rytm and the BeatStep Pro
// rows); a double-click on a cue of any other lane opens its Setup.
juce::String timelineActionsBody(bool hasPatternEditor)
{
    // The first piece is made a juce::String because two string literals cannot be added in C++.
    // The choice of step 5 is in brackets because + binds tighter than the conditional operator.
    // Both versions carry the number 5 and the blank line after it, so the list reads on correctly
    // either way. The 64 undo steps in the last sentence are plain text, so a change to the undo
    // depth has to be repeated here.
    return juce::String("Mouse actions in the timeline\n\n"
                        "1. Click empty space to place the insertion cursor. The song position in the middle of the "
                        "top bar shows its bar.quarter-note.sixteenth-note position, counted from 1.1.1.\n"
                        "2. Right-click to add a pattern cue, the Start marker or the Stop marker at that bar.\n"
                        "3. Double-click empty space to add the pattern chosen in the lane's New cue box.\n"
                        "4. Click a cue once to edit its Bar, Pattern and Name in the strip above the timeline.\n") +
           (hasPatternEditor ? "5. Double-click a cue to open it in the Pattern Editor.\n\n"
                             : "5. Double-click a cue to open the lane's Setup > Connections.\n\n") +
           "Lanes and the lower editor\n\n"
           "Right-click a lane's title, or click the ... button beside it, for its menu: Setup..., Lane colour and "
           "Remove lane, and Pattern Editor... where the lane has one. The triangle "
           "beside the lower editor, or %cmd%+%alt%+L, shows and hides it; drag the divider above it to give it "
           "more room. In Options, Undo lane removal brings back the last removed lane and Refresh Live tracks "
           "reads Live's track list again.\n\n"
           "Keys\n\n"
           "%cmd%+C, %cmd%+X and %cmd%+V copy, cut and paste the selected cue; %cmd%+Z undoes the last arranger "
           "edit. %cmd%+R renames the selected cue. Delete removes it, Return commits the values typed in the "
           "strip, and Shift+F10 opens the cue's menu from the keyboard.\n\n"
           "Expected result: each edit changes one cue and can be undone with %cmd%+Z, up to 64 steps back.";
}

// Takes no set, because the same steps hold for Rytm and Roland lanes. The text keeps one
// distinction that later edits should preserve: the assigned track is a name used in checks and
// exports, and it does not route any MIDI.
juce::String trackLinkBody()
{
    return "1. Install QuillmarchBridge and choose Options > Refresh Live tracks so that Quillmarch can read Live's "
           "track list.\n"
           "2. In the lane row of the master window, choose the Live track that plays this lane's instrument.\n"
           "3. Read the status beside the lane: it names the assigned track, or says that it is missing.\n"
           "4. After reopening the Live Set, choose the track again if the status asks for it.\n\n"
           "Expected result: the lane names its Live destination track in checks and exports. Quillmarch never "
           "attaches silently to another track that happens to have the same name; a renamed or deleted track "
           "shows as missing until you choose again.";
}

// The limit of eight lanes appears here, in the ports described as lanes 2 to 8, and again in the
// lane paragraphs of basicsBody and in the master decision text. All of these are plain text and
// have to change together.
juce::String masterBody()
{
    // Step 4 leaves out lane 1 on purpose of its content: that lane plays through the plug-in's
    // own MIDI output, while each later lane has a virtual port that must be routed by hand.
    return "1. Keep one Quillmarch on its own MIDI track. Use Add lane in the master window to add up to eight "
           "instrument lanes.\n"
           "2. Click a lane's title in the overview to select it; its editor opens in the lower area.\n"
           "3. Use the triangle to show or hide the lower editor, and the X to close it.\n"
           "4. For lanes 2 to 8, route each lane's virtual MIDI output to its instrument track in Live. Open Help in "
           "that lane for its exact port name.\n"
           "5. To remove a lane, stop Live, right-click the lane's title (or click its ... button) and choose "
           "Remove lane. Options > Undo lane removal brings it back with its cues.\n\n"
           "Expected result: one timeline shows every lane, each lane drives its own instrument, and the Live Set "
           "saves all of them together.";
}

// The three numbered items are alternatives, not a sequence. The heading above them says so, and
// the text that helpDecision puts in front prepares for it by naming the same three situations.
juce::String firstBody()
{
    return "Choose your starting point\n\n"
           "1. Existing Live cue clips: open Live clips... and press Live cues to Arranger to read the cues already "
           "in your Live Set.\n"
           "2. Starting from scratch: click the bar where a section starts, choose its pattern in the lane's New cue "
           "box and double-click that bar to add the cue. Repeat for every section.\n"
           "3. Reopening a song: the Live Set keeps the lane's cues, names and markers; load your configuration in "
           "Setup > Configurations only to bring back routing and playback settings.\n\n"
           "Expected result: the timeline shows one cue block per section, and playing Live from the start selects "
           "each pattern at its bar.";
}

// Describes the way out to Live; the clips topic describes the way back in. Step 4 joins the two
// by naming the same button, Live cues to Arranger, as that topic does.
juce::String exportBody()
{
    // The muted track matters to the explanation: the exported clips are for reference, and the
    // lane goes on sending the cues itself. Without that sentence a user could expect the exported
    // clips to play the song, or fear that each change is sent twice.
    return "1. Stop Live and choose Options > Live cue tools... in the master window.\n"
           "2. Press Copy cues to Live. Quillmarch writes the lane's cues as clips on a muted reference track of "
           "their own, one track per instrument.\n"
           "3. Exporting again adds a numeric suffix to the track name, or reuses a matching empty track.\n"
           "4. To read the clips back after editing them in Live, press Live cues to Arranger.\n\n"
           "Expected result: a muted MIDI track in Live shows one named clip per cue at its bar. The reference track "
           "plays nothing; the lane keeps sending the cues.";
}

// Covers moving and renaming cues that exist already; adding them is left to the first and
// timeline-actions topics. The shortcuts are written as %cmd% and become real key names only when
// the text passes through topic.
juce::String timelineBody()
{
    // The last sentence separates a bar number from a position in time. A cue twelve quarter notes
    // into the song is at bar 4 in 4/4 (12 / 4 = 3 full bars before it) and at bar 5 in 3/4 (12 /
    // 3 = 4 full bars before it), although the cue has not moved.
    return "1. Click a cue to select it and edit Bar, Pattern or Name in the strip; press Return to apply the "
           "change.\n"
           "2. Drag a cue to move it. The preview snaps to bars; a bar that already holds a cue is refused.\n"
           "3. Use %cmd%+C, %cmd%+X and %cmd%+V to copy, cut and paste a cue at the cursor's bar, and %cmd%+R to "
           "rename it.\n"
           "4. Scroll and zoom with the scroll bar under the timeline. Grid lines mark every four bars, then every "
           "bar and, close in, every quarter note.\n\n"
           "Expected result: cues sit on bars and keep their names. Bar numbers follow Live's current time "
           "signature, so a meter change in Live moves the numbers, not the cues' musical positions.";
}

// Separates the two places where things are saved: the song stays in the Live Set and reusable
// settings go into configuration files. The presets decision text says the same in fewer words, so
// a setting that moves from one place to the other affects both.
juce::String presetsBody()
{
    // The %data% in this text is filled in by topic, so the user reads the actual folder, with the
    // home part shortened to a tilde.
    return "1. Set up the lane's instrument, routing, channel, Cue lead and start mode.\n"
           "2. In Setup > Configurations, type a name and press Save as new...\n"
           "3. To reuse it in another song, stop Live and choose it (Saved: and its name) in the configuration box; "
           "it loads at once.\n\n"
           "What is saved where\n\n"
           "The Live Set keeps the song: the arrangement, cue names, markers and local pattern data. Configurations "
           "keep reusable settings only; loading one never moves markers or cues. Configurations are files in "
           "%data%/Configurations; updating one keeps the previous version beside it.\n\n"
           "Expected result: the lane shows the configuration's name with unchanged or modified, and saving the Live "
           "Set keeps the song.";
}

// Explains the drawing of a cue. The block shows one cycle of the pattern and the grey repeats
// show later cycles, so neither marks an end. That is why step 3 lists the three things that do
// end a section.
juce::String cueMeaningBody()
{
    return "A cue is a change instruction: at its bar the instrument switches to the cue's pattern and keeps "
           "playing it.\n\n"
           "1. The coloured block after a cue spans one cycle of the pattern's native length. Its handle shows the "
           "pattern label.\n"
           "2. Grey repeats after the block are guides that show the pattern repeating; they are not cues.\n"
           "3. To end a section, add another cue, the Stop marker, or a REST pattern where silence should start.\n\n"
           "Expected result: you read a block as the point where a pattern starts, not as a clip with an end.";
}

// Returns one of two complete texts, because the two instruments are stopped by different means.
// The Rytm needs a start mode and a direct port to be set up first, while a Roland lane needs only
// the marker. Any set other than rytm gets the Roland text, so a further set with a Stop topic
// needs its own branch.
juce::String stopBody(TopicSet set)
{
    // The Rytm version warns that MIDI Stop reaches the entire port. This follows from MIDI
    // itself: Stop is a system real-time message without a channel, so it cannot be aimed at a
    // single instrument on a shared port.
    if (set == TopicSet::rytm)
        return "1. In Setup > Playback choose Start when cued with Direct MIDI, so that Quillmarch owns the Rytm's "
               "transport.\n"
               "2. Right-click the bar where the Rytm should stop and choose Set Stop here, or drag the STOP marker "
               "to that bar.\n"
               "3. Play the song through the Stop marker.\n\n"
               "MIDI Stop at the marker is port-wide: every instrument on the same MIDI port stops with the Rytm. For "
               "a silent section that resumes later, use a REST cue instead.\n\n"
               "Expected result: the Rytm stops at the marker's bar while Live continues.";
    // The troubleshooting lines name the same settings as the Roland routing topic: MIDI From,
    // Monitor In and Position Lock to DAW. Rename them in both places.
    return "1. Right-click the bar where the instrument should stop and choose Set Stop here, or drag the STOP marker "
           "to that bar.\n"
           "2. Play the song through the marker: Quillmarch sends the Roland Stop command at that bar.\n"
           "3. Each lane has one Stop marker. To remove it, right-click it and choose Delete Stop marker.\n\n"
           "If it does not stop: check that the Roland track still receives MIDI From Quillmarch with Monitor In, "
           "and that Position Lock to DAW is OFF.\n\n"
           "Expected result: the instrument stops at the marker's bar while Live and the other lanes continue. "
           "Playing again from before the marker starts it again.";
}

// Sorts timing complaints by symptom, because the remedies do not replace one another. A constant
// audio offset is cured with Track Delay and a late pattern change with Cue lead. Cue lead is
// counted in quarter notes, so its length in time depends on the tempo: one quarter note lasts 500
// ms at 120 BPM and 1000 ms at 60 BPM.
juce::String timingChoiceBody(TopicSet set)
{
    // Advice on both instruments goes to both sets, since one song can hold Rytm and Roland lanes
    // side by side. Only the paragraph after it depends on the set.
    juce::String body = "Rytm audio early or late by a constant amount: the Rytm's audio returns need Track Delay "
                        "in Live. Cue lead does not move audio.\n\n"
                        "Rytm changing pattern a bar late: raise Cue lead in Setup > Playback one quarter note at a "
                        "time. One quarter note works in most studios.\n\n"
                        "Roland ahead of other tracks: keep Live Delay Compensation ON and Reduced Latency When "
                        "Monitoring OFF on the Roland track.\n\n";
    // The brackets are needed because << binds tighter than the conditional operator; without them
    // only the result of the comparison would be appended. Both versions end with a blank line,
    // which the closing sentence relies on.
    body << (set == TopicSet::roland
                 ? "Roland variations that start at the wrong step: set Position Lock to DAW OFF, and Keyboard OFF on "
                   "the TB-303, so that only Quillmarch starts the sequence.\n\n"
                 : "Position Lock and Keyboard OFF matter only for Roland lanes: they keep the Roland instrument from "
                   "starting its sequence by itself.\n\n");
    body << "Expected result: changes land on the bar, and audio lines up with the other tracks.";
    return body;
}

// The Rytm and Roland sets, in their order.
std::vector<HelpTopic> rytmOrRolandTopics(const InstrumentProfile& profile, bool roland)
{
    // The set is worked out again from the flag so that the shared text functions receive the same
    // choice as the branches below. Both come from the one parameter and cannot disagree.
    const auto set = roland ? TopicSet::roland : TopicSet::rytm;
    // These two flags pick out the models whose wording differs. Both include the roland test, so
    // nothing in a Rytm profile can switch on Roland text. A Roland profile with neither a note
    // table nor exactly two patterns is described as a TR drum machine.
    const bool tb303 = roland && profile.noteTable;
    const bool cr78 = roland && profile.patternCount == 2;
    // Topics are appended in the order in which they are to appear, and nothing sorts the list
    // afterwards. The result has 23 topics for the Rytm, 16 for the TB-303 and 17 for the other
    // Roland models.
    std::vector<HelpTopic> topics;

    topics.push_back(topic("basics", "Patterns, cues and lanes", helpAction::arranger, basicsBody(set)));
    // Tests the profile's key and not the roland flag. This set also takes in other hardware
    // profiles, and one of those with a different key is told that a double-click opens Setup, not
    // the Pattern Editor.
    topics.push_back(topic("timeline-actions", "Edit in the timeline", helpAction::arranger,
                           timelineActionsBody(profile.key == "rytm")));

    // Both branches add a topic with the id routing, so code that looks up that id finds exactly
    // one in either list. Its text and title differ with the instrument.
    if (roland)
    {
        // Step 5 is left open here, ending in a space and no line break, so that the next pieces
        // continue the same step. For a TB-303 it reads: set Position Lock to DAW OFF, also set
        // Keyboard OFF, load the native pattern. For other models the middle sentence is missing
        // and the step still reads correctly.
        juce::String body =
            "Use TWO MIDI tracks\n\n[ Quillmarch ]  --> MIDI -->  [ Roland instrument ] --> Audio\n\n1. Keep "
            "Quillmarch on its own MIDI track. Live treats this VST3 as an instrument, so it cannot share the device "
            "chain with TB-303 or another instrument.\n2. Load the Roland instrument on a second MIDI track.\n3. On "
            "the Roland track, set MIDI From to the Quillmarch track. In the lower chooser select Quillmarch itself, "
            "rather than the track's raw MIDI input.\n4. Set the Roland track's Monitor to In. Keep Live Delay "
            "Compensation ON and Reduced Latency When Monitoring OFF; otherwise the monitored instrument can play "
            "ahead of other tracks.\n5. In Roland, set Position Lock to DAW OFF. ";
        if (tb303)
            body << "For TB-303, also set Keyboard OFF. ";
        // Finishes step 5 and then adds the result and the checks. It opens without a space of its
        // own because whatever stands before it ends with one.
        body << "Load the native pattern you want to use.\n\nExpected result: a variation cue and Live playback "
                "select and start the loaded Roland sequence. Quillmarch generates control MIDI, not audio. The Live "
                "clip bridge is not needed for playback.\n\nIf nothing happens: check both MIDI From choosers, "
                "Monitor In, and the Roland settings. Quillmarch cannot inspect these external settings or confirm "
                "audible playback.";
        // The only title here that is put together at run time. For a profile named X it reads
        // "Connect X in Live", so other texts cannot quote it as a fixed phrase.
        topics.push_back(
            topic("routing", "Connect " + displayName(profile) + " in Live", helpAction::connections, body));
    }
    else
    {
        // Step 4 states the condition on which the later Rytm topics rest: one owner of clock and
        // transport. With two, the Rytm would receive Start or clock from both sides, and neither
        // the Start marker nor the Stop marker would settle when it plays.
        topics.push_back(topic(
            "routing", "Connect the Analog Rytm", helpAction::connections,
            "1. Connect the Rytm by USB, or by MIDI cables through a MIDI interface.\n"
            "2. In Setup > Connections choose Direct MIDI and select the Rytm's output port, or choose Via Live MIDI "
            "track and route this plug-in's MIDI to a monitored Live track whose MIDI To is the Rytm.\n"
            "3. Set the lane's MIDI channel to the Rytm's Program Change receive channel. Channel 16 is the tested "
            "setting; on the Rytm enable Program Change receive on that channel.\n"
            "4. Keep one clock and transport owner: either Quillmarch with Start when cued, or Live's Sync, never "
            "both.\n\n"
            "Native transfers (Read Rytm, Write Rytm, pattern lengths) use their own input and output ports and the "
            "Rytm's SysEx device ID, set in the same section.\n\n"
            "Expected result: Connections shows the port open, and a cue selects its pattern on the Rytm when Live "
            "plays past it."));
        // The order of the steps carries the meaning. Prepare playback is pressed while Live is
        // stopped, so the opening pattern is selected before the first bar sounds. Cue lead cannot
        // replace this for a cue at 1.1.1, because it works by sending earlier and no earlier song
        // time exists there.
        topics.push_back(topic(
            "opening", "Play the correct first pattern", helpAction::playback,
            "1. Put the opening cue at or before the song start, at 1.1.1 for most songs.\n"
            "2. Stop Live with the cursor at the song start.\n"
            "3. In Setup > Playback press Prepare playback. Quillmarch sends the opening Program Change now, while "
            "stopped.\n"
            "4. Start Live.\n\n"
            "For later pattern changes, Cue lead sends each change ahead of its bar; one quarter note has been used "
            "successfully.\n\n"
            "Expected result: the first bar plays the opening pattern, and every later cue switches on its bar."));
        // Checking comes before creating because Create REST overwrites the slot. The text also
        // separates an empty stretch of timeline, where the last pattern goes on playing, from a
        // REST cue, which selects a blank pattern.
        topics.push_back(
            topic("rest", "Add silent REST bars", helpAction::restSetup,
                  "1. In Setup > REST pattern, choose an unused slot (this studio reserves H16).\n2. Check REST if it "
                  "already exists. Create REST explicitly replaces the slot with a backed-up, verified one-bar blank "
                  "pattern. Installation does not create it.\n3. Right-click the bar where the silent section begins "
                  "and choose Add REST cue, then add the next musical cue where sound should resume.\n\nExpected "
                  "result: the blank pattern repeats until the next cue. Empty timeline space alone does not stop the "
                  "previous pattern. Effect tails may continue. After reopening a Set, check REST again."));
        // The promised write order is check, back up, write, read back. The Draft paragraph for
        // the Rytm in basicsBody and the native decision text describe the same sequence, so a
        // change in the transfer steps concerns all three. The %data% placeholder is filled in
        // when topic builds the entry.
        topics.push_back(topic(
            "native", "Edit a native Rytm pattern", helpAction::patternEditor,
            "1. Choose the slot, open Transfer... and press Rytm to Editor (Read Rytm) to load the stored pattern into "
            "the draft.\n"
            "2. Edit steps in the grid, BD at the bottom: click a step to select it, double-click it or press "
            "Return to insert or remove a note, and press Delete to remove it. Accent sets the selected note's "
            "accent.\n"
            "3. In Transfer... press Editor to Rytm (Write Rytm). Quillmarch checks the slot, saves a backup, writes "
            "the draft and reads it back to compare.\n\n"
            "If the Rytm differs: read the slot again before editing further, and never write over a conflict you "
            "do not understand. Every write first saves the slot in %data%/Backups; Setup > Restore backup puts a "
            "saved version back.\n\n"
            "Expected result: the status line reports the write as verified, and the Rytm plays the edited "
            "pattern."));
        // This topic opens with its own checklist, and helpDecision returns nothing for its id, so
        // the checklist stays at the very top. Step 2 is there because an audition plays the
        // pattern stored on the Rytm: edits that exist only in the draft would not be heard.
        topics.push_back(topic(
            "audition", "Audition the selected Rytm pattern", helpAction::patternEditor,
            "Required settings\n\n"
            "[ ] Live is stopped.\n"
            "[ ] Rytm input and output ports are selected in Setup > Connections.\n"
            "[ ] The Rytm's SysEx device ID matches the lane.\n"
            "[ ] Rytm Program Change receive is ON on the lane's channel.\n"
            "[ ] Rytm Clock Receive and Transport Receive are ON.\n"
            "[ ] No other program sends clock or Start to the Rytm.\n"
            "[ ] The Rytm's audio is monitored in Live or on its own outputs.\n\n"
            "1. Open Transfer... and read the slot with Rytm to Editor.\n"
            "2. Keep the stored pattern, or write your edits first with Editor to Rytm.\n"
            "3. Choose 1, 2, 4 or 8 bars in Audition duration and press Audition.\n"
            "4. Press Stop audition to end early.\n\n"
            "Expected result: the Rytm plays the stored pattern for the chosen bars and stops. Starting Live ends an "
            "audition."));
        // A clip is measured in sixteenth steps, and a 4/4 bar has 16 of them, so the limit of 64
        // steps comes to four bars. The list of what is dropped matters most for a round trip: a
        // pattern written to a clip and read back returns without its parameter locks, conditions,
        // swing and FX trigs.
        topics.push_back(topic(
            "notes", "Transfer drum notes to or from Live", helpAction::transferTools,
            "1. Live clip to Editor (Read Live Clip) reads the selected Live MIDI clip into the draft. The clip must "
            "loop over 1 to 64 whole sixteenth steps.\n"
            "2. Editor to Live clip (Write Live Clip) writes the draft into the selected clip, with fixed velocity "
            "and 100% probability.\n"
            "3. New Live clip creates an empty clip of the draft's length on the selected track first.\n\n"
            "The conversion keeps trigs and accents only: parameter locks, trig conditions, swing and FX trigs are "
            "dropped.\n\n"
            "Expected result: the Live clip and the Pattern Editor show the same steps. Write Rytm to store them on "
            "the Rytm."));
    }

    // A second Roland branch, kept apart from the first so that variations comes directly after
    // routing. For the Rytm, the topics added in the branch above hold that place.
    if (roland)
    {
        juce::String variations = "1. Load a pattern inside the Roland instrument.\n2. Add a cue in Quillmarch, "
                                  "select it and choose its variation in the lane's Variation box.\n3. Start Live "
                                  "before the cue.\n\nExpected result: "
                                  "Quillmarch selects a variation of the pattern already loaded in Roland. It does "
                                  "not load another pattern library preset or transfer native Roland pattern "
                                  "memory.\n\n";
        // The two-pattern test is made first, so a profile that met both conditions would be
        // described as a CR-78. A profile with eight patterns and no note table reaches the last
        // text, Var A through Var H.
        variations << (cr78    ? "CR-78 supports Var A and Var B only."
                       : tb303 ? "TB-303 supports Var 1 through Var 8."
                               : "This TR profile supports Var A through Var H.");
        // Starts with a space because each of the three sentences above ends at its full stop.
        variations << " Cues use MIDI control notes; Rytm Program Changes and early lead do not apply.";
        topics.push_back(topic("variations", "Choose a native variation", helpAction::arranger, variations));
    }

    // From here to presets, ten topics are added for both instruments under the same ids. Some
    // have the same text for both, and others choose single sentences by the roland flag.
    topics.push_back(topic("track-link", "Assign a Live destination track", helpAction::arranger, trackLinkBody()));
    topics.push_back(
        topic("master", "Control multiple instruments from one master", helpAction::arranger, masterBody()));
    topics.push_back(topic("first", "Create your first cue arrangement", helpAction::arranger, firstBody()));

    // Only the middle paragraph depends on the instrument, and the install steps and result are
    // shared. For the Rytm a single note can stand for the slot: with the 128 slots counted from
    // zero, A01 is pitch 0 and H16 is pitch 127, which just fills the MIDI note range.
    topics.push_back(topic(
        "clips", "Read existing Live cue clips", helpAction::liveClipTools,
        juce::String("1. Install the QuillmarchBridge folder in User Library > Remote Scripts and select it as a "
                     "Control Surface in Live's Settings.\n"
                     "2. Put the cue clips on one Live track, each clip at the bar where its pattern starts.\n"
                     "3. Open Live clips... and press Live cues to Arranger.\n\n") +
            (roland ? "Name clips Var 1-8 for TB-303, Var A-H for TR, or Var A/B for CR-78. A single mapped selection "
                      "note at the loop start is also accepted. The updated bridge is required."
                    : "Name clips starting A01-H16, or use one active note at the clip loop start with pitch equal to "
                      "the zero-based program.") +
            "\n\nExpected result: the timeline shows one cue per clip at the clip's bar. %cmd%+Z restores the previous "
            "arrangement."));
    topics.push_back(topic("export", "Export cues to Live", helpAction::liveClipTools, exportBody()));
    topics.push_back(topic("timeline", "Move, name and navigate cues", helpAction::arranger, timelineBody()));

    // The instrument is considered twice, once for the conditions before the result sentence and
    // once for what to do after it. The Roland ending sends the reader to "Stop an instrument at a
    // song bar", which is the Roland title of the next topic, so the two have to match. The Rytm
    // title is different, and its ending does not quote it.
    topics.push_back(topic(
        "start", "Start the instrument later in the song", helpAction::playback,
        juce::String("1. In Setup > Playback choose Start when cued.\n"
                     "2. Right-click the bar where the instrument should start and choose Set Start here, or drag "
                     "the START marker there.\n"
                     "3. Stop Live before the marker and start it again.\n\n") +
            (roland ? "Use the Roland two-track routing and Position Lock to DAW OFF."
                    : "Use Direct MIDI, Overbridge No Sync and Live output Sync off, with Rytm Clock Receive and "
                      "Transport Receive ON, so only Quillmarch owns clock/transport. Adding the Start marker does "
                      "not enable Start when cued: select that mode in Setup > Playback too. Removing the pattern "
                      "cue at 1.1.1 does not stop transport; it only removes pattern selection. Keep an opening "
                      "pattern cue at or before the Start marker and Prepare playback while stopped. If the Rytm "
                      "starts with Live anyway, check for another clock/transport source.") +
            "\n\nExpected result: the instrument stays silent until the Start marker and starts on its bar. " +
            (roland ? "A Stop marker takes precedence: starting at or after Stop stays stopped. See Stop an "
                      "instrument at a song bar for replay and removal instructions."
                    : "Use a Stop cue to finish the Rytm sequence while Live continues, or REST cues for silent "
                      "sections that should resume at a later pattern cue. Rytm Stop requires this owned Direct MIDI "
                      "transport mode.")));

    // Title, action and text all depend on the same flag. The Rytm version leads to Playback
    // because its first step chooses the start mode there, while the Roland version begins with a
    // right-click in the timeline and so leads to the Arranger.
    topics.push_back(topic("stop", roland ? "Stop an instrument at a song bar" : "Stop the Rytm at a song bar",
                           roland ? helpAction::arranger : helpAction::playback, stopBody(set)));

    // The shared part ends with the number 4, and each instrument supplies the text of that item,
    // so neither version may begin with a number of its own. The Rytm text quotes the title of the
    // rytm-audio-timing topic as a search phrase. The status messages at the end are typed in here
    // as well, so rewording them elsewhere leaves this text behind.
    topics.push_back(topic(
        "silent", "Playback: nothing happens or timing is wrong", helpAction::connections,
        juce::String("Check these in order\n\n1. Does Quillmarch show cues? If empty, add them or read Live cue "
                     "clips.\n2. Is the right instrument profile selected? Instrument choice is locked once musical "
                     "data exists; add a fresh lane for another destination.\n3. Is Start when cued waiting for a "
                     "missing or later Start marker?\n4. ") +
            (roland ? "Check the separate Roland track: MIDI From Quillmarch, lower chooser Quillmarch, Monitor In, "
                      "Position Lock OFF, TB-303 Keyboard OFF. Load a native pattern in Roland. Keep Live Delay "
                      "Compensation ON and Reduced Latency When Monitoring OFF. If the cursor is at or after this "
                      "lane's Stop marker, rewind before Stop or remove it."
                    : "Check the Rytm output and Program Change receive channel. Prepare the opening pattern while "
                      "stopped. For late later pattern changes, use the smallest reliable Cue lead. Check there is "
                      "one clock/transport owner and no duplicate program source. For audio that is early from the "
                      "first hit by a constant amount, search Help for Align Rytm Overbridge audio with the song. "
                      "Check existing Track Delay values before adding an offset; Cue lead does not align audio. A "
                      "gap that grows during playback needs clock diagnosis instead.") +
            "\n\nExpected result: while Live plays, the cue status in Setup > MIDI diagnostics reads Following host "
            "transport and the "
            "instrument follows each cue at its bar. A status such as Cue missed: direct MIDI port unavailable, or "
            "Set a positive cue lead for the arrangement, names what to fix."));

    topics.push_back(topic("presets", "Save settings and song changes", helpAction::configurations, presetsBody()));

    // The Rytm gets two more topics here and Roland drum machines get one. A TB-303 gets neither,
    // because separate outputs for each drum mean nothing on a bass line instrument.
    if (!roland)
    {
        // The quoted 50 ms is a measurement and not a formula. One buffer of 512 samples at 44.1
        // kHz lasts only about 11.6 ms (512 / 44100), so the value cannot be worked out from the
        // buffer size, and the steps ask the user to record and measure. The title is quoted in
        // the silent topic.
        topics.push_back(topic(
            "rytm-audio-timing", "Align Rytm Overbridge audio with the song", helpAction::playback,
            "Tell the symptom apart first\n\n"
            "A fixed offset is the same from the first hit to the last: that is audio latency, fixed with Track "
            "Delay. A gap that grows during playback is a clock problem: check that only one program sends clock. A "
            "change that arrives a bar late needs more Cue lead, not Track Delay.\n\n"
            "1. Keep the Quillmarch track's Track Delay at 0 ms.\n"
            "2. Set Track Delay on the Rytm's audio return tracks, or on their group.\n"
            "3. Record a reference hit from another track together with the Rytm's kick and measure the distance.\n"
            "4. Enter that distance and check again.\n\n"
            "One studio measured about +50 ms at 120 BPM, 44.1 kHz and 512 samples; that is its value, not a "
            "default.\n\n"
            "Expected result: the Rytm's hits line up with the reference from the first bar to the last."));
        // Has its own "Choose this when" opening, and helpDecision has no text for its id. Adding
        // one there would give the topic two introductions.
        topics.push_back(topic(
            "discovery", "Read native lengths for Rytm cues", helpAction::connections,
            "Choose this when\n\n"
            "Cue blocks show a question mark instead of a length, or a pattern's length changed on the Rytm. "
            "Quillmarch needs each pattern's native length to draw its blocks and repeat guides. The lengths are "
            "read over the native transfer ports, so select them in Setup > Connections first.\n\n"
            "1. Press Refresh pattern to read the length of the pattern chosen in the Pattern box.\n"
            "2. While Live is stopped, Quillmarch reads missing lengths of the cued patterns by itself.\n"
            "3. Press Read library to read all 128 slots A01-H16 while Live is stopped; Cancel stops the reading.\n"
            "4. A length marked [cached] was read earlier; [?] marks a slot without a reply. A missing reply is "
            "asked for once more.\n\n"
            "Expected result: cue blocks span their patterns' real lengths, and grey repeats show where each "
            "pattern starts over."));
    }
    else if (!tb303)
    {
        // Like discovery, it carries its own "Choose this when" paragraph in the body. It is added
        // for a CR-78 as well as for the TR models, since the branch excludes only the TB-303.
        topics.push_back(topic(
            "audio-outs", "Process each drum on a separate audio track", helpAction::connections,
            "Choose this when\n\n"
            "You want effects or mixing per drum instead of one stereo mix. The Roland drum plug-in has sub outputs "
            "for its instruments. Quillmarch keeps selecting variations as before; only the audio routing "
            "changes.\n\n"
            "1. In the Roland drum plug-in, assign each drum to one of its sub outputs.\n"
            "2. Create one Live audio track per sub output.\n"
            "3. On each audio track, set Audio From to the Roland track and choose the sub output below it.\n"
            "4. Set those tracks' Monitor to In.\n\n"
            "Expected result: each drum plays on its own audio track, in time with the stereo mix."));
    }

    topics.push_back(topic("cue-meaning", "Understand cue handles and native pattern length", helpAction::arranger,
                           cueMeaningBody()));
    // Receives the set and not the flag, as basicsBody and stopBody do, and uses it for a single
    // paragraph.
    topics.push_back(topic("timing-choice", "Choose cue lead and audio timing settings", helpAction::playback,
                           timingChoiceBody(set)));

    // A separate test at the end, not part of the earlier Rytm branches, because this topic comes
    // last, after the two that both instruments share.
    if (!roland)
        topics.push_back(topic(
            "route-choice", "Choose Direct MIDI or Via Live MIDI track", helpAction::connections,
            "Direct MIDI sends straight to the Rytm's MIDI port with exact timing from the plug-in. Choose it for "
            "Start when cued, Stop cues and REST, which need Quillmarch to own the transport.\n\n"
            "Via Live MIDI track sends through this plug-in's MIDI output to a Live track that forwards it. Choose it "
            "when Live must choose the hardware destination or record the MIDI.\n\n"
            "The Live script QuillmarchBridge is a separate connection: reading and writing Live clips works with "
            "either route.\n\n"
            "The MIDI channel selects which Rytm listens to Program Changes; the SysEx device ID selects which Rytm "
            "answers native transfers. Set both to match the Rytm.\n\n"
            "Expected result: one route is chosen, Connections shows its port open, and cues select patterns."));

    // Runs after the list is complete, so a new topic gets its introduction simply by having an id
    // that helpDecision knows. The loop takes a reference because it changes the stored topics; a
    // copy would lose the text.
    for (auto& each : topics)
    {
        // The flag goes along because some ids, such as routing, are used by both instruments with
        // different reasons.
        const auto decision = helpDecision(each.id, roland);
        // An empty answer leaves the body untouched, without a lonely "How to do it" heading. Only
        // the decision text is localised here, because the body went through topic already and its
        // folder name should not be searched for placeholders again. The finished body reads:
        // reason, heading, steps.
        if (decision.isNotEmpty())
            each.body = localised(decision) + "\n\nHow to do it\n\n" + each.body;
    }
    return topics;
}

// Two general topics for an instrument described by a custom definition. The function takes no
// profile, so the texts speak of the declared route and slot and cannot name the instrument. Its
// ids routing and timeline also exist in helpDecision, but the decisions are not added here
// because they describe Rytm and Roland behaviour.
std::vector<HelpTopic> definitionTopics()
{
    return {
        topic("routing", "Connect the instrument", helpAction::connections,
              "Open Setup > Connections, choose the declared MIDI route, and match the receiving MIDI channel. "
              "Follow the setup checklist from the definition."),
        topic("timeline", "Place pattern cues", helpAction::arranger,
              "Use the Arranger to select a pattern by its profile label. Quillmarch follows the Live timeline and "
              "sends the selection message declared for that slot."),
    };
}

// The list for a lane that only starts, stops and clocks its instrument, so no topic deals with
// selecting, reading or writing patterns. The ids routing and start are shared with the Rytm and
// Roland list. No decision text is put in front of them, since helpDecision would answer with
// sentences about the Rytm or Roland.
std::vector<HelpTopic> sq1Topics()
{
    // Two rules run through these texts and have to stay consistent. The SQ-1 needs a port of its
    // own, because Start and Stop reach everything on a port, and Live's Sync must be off for it,
    // so that a single source sends clock. MIDI Start begins at step 1, which is why a cued start
    // does not resume in the middle of the sequence.
    return {
        topic("basics", "Patterns, cues and lanes", helpAction::arranger, basicsBody(TopicSet::sq1)),
        topic("routing", "Connect the Korg SQ-1 over USB", helpAction::connections,
              "Live sets the tempo and the start; the SQ-1 plays its own steps.\n\n"
              "1. Connect the SQ-1 by USB and leave SYNC IN unplugged.\n"
              "2. In Setup > Connections choose the port SQ-1 CTRL, not SQ-1 MIDI OUT. The SQ-1 lane always sends "
              "Direct MIDI.\n"
              "3. In Live's Settings > Link, Tempo & MIDI, turn Sync off for the SQ-1 output so that only Quillmarch "
              "sends it clock.\n"
              "4. Give the SQ-1 a port of its own: Start and Stop reach every instrument on a port.\n"
              "5. To disconnect, stop Live and choose None / disconnected.\n\n"
              "To play a Korg Pro-1, patch the SQ-1's CV and gate outputs to it, or connect the SQ-1's MIDI OUT to "
              "the Pro-1's MIDI input.\n\n"
              "Expected result: Connections shows the port open, and the SQ-1 runs at Live's tempo when Live plays."),
        topic("start", "Set when the SQ-1 plays", helpAction::playback,
              "1. In Setup > Playback choose Start with Ableton to run with Live, or Start when cued to start at the "
              "Start marker.\n"
              "2. While Live is stopped, right-click an empty bar and choose Set Start here or Set Stop here.\n"
              "3. Start Live before the marker.\n\n"
              "MIDI Start always plays the sequence from step 1. A Stop cue stops the SQ-1 while Live runs on.\n\n"
              "Expected result: the SQ-1 starts from step 1 on the Start bar and stops on the Stop bar."),
        topic("direction", "Change SQ-1 playback direction", helpAction::arranger,
              "1. Turn the SQ-1's Sequencer Mode knob to choose the step order; Parallel Turn plays forward and "
              "back.\n"
              "2. Set the step resolution in the SQ-1's global settings, which it reads at power-on.\n"
              "3. Place the Start and Stop markers in the Arranger; Quillmarch only starts, stops and clocks the "
              "sequence.\n\n"
              "Expected result: the SQ-1 plays its steps in the chosen order at Live's tempo."),
    };
}

// The list for the three BeatStep Pro rows. They share one output, one Start and one Stop, so the
// texts separate what belongs to the group, set on the SEQ 1 lane, from what belongs to a row,
// such as its cues and receive channel.
std::vector<HelpTopic> bspTopics()
{
    // The timeline text is requested with a fixed true, because each row has a Pattern Editor. The
    // 48 patterns named under lengths are three rows of sixteen. The loops topic quotes the title
    // "Read actual BSP pattern lengths" as a search phrase, so the two must stay the same. The
    // settings PRST LNK unlit and Song Mode off appear in several topics, since with either of
    // them on the device would choose patterns itself.
    return {
        topic("basics", "Patterns, cues and lanes", helpAction::arranger, basicsBody(TopicSet::bsp)),
        topic("timeline-actions", "Edit in the timeline", helpAction::arranger, timelineActionsBody(true)),
        topic("routing", "Connect the BeatStep Pro", helpAction::connections,
              "Adding the BeatStep Pro makes three lanes, SEQ 1, SEQ 2 and DRUM, that share one clock.\n\n"
              "Before you connect\n\n"
              "[ ] Stop Live.\n"
              "[ ] Disconnect Rigworks and close MIDI Control Center: only one program may talk to the BeatStep "
              "Pro.\n"
              "[ ] In Live's Settings > Link, Tempo & MIDI turn Track, Sync and Remote off for the BeatStep Pro "
              "output.\n\n"
              "1. In Setup > Connections choose the regular BeatStepPro USB output. The three rows share it and "
              "always send Direct MIDI.\n"
              "2. Keep the receive channels 1, 2 and 10 for SEQ 1, SEQ 2 and DRUM, or match what the BeatStep Pro "
              "uses.\n"
              "3. On the BeatStep Pro choose USB sync, leave PRST LNK unlit and turn Song Mode off.\n\n"
              "Expected result: all three rows show the port open, and the BeatStep Pro runs at Live's tempo when "
              "the group starts."),
        topic("lengths", "Read actual BSP pattern lengths", helpAction::patternEditor,
              "1. Read pattern refreshes one saved Project 1 slot and its length.\n"
              "2. Read full BSP project in the lane menu (right-click a row's title, or click its ... button) reads "
              "all 48 patterns of the three rows. The drum MIDI map is paired automatically.\n"
              "3. While a read runs, its progress and Cancel transfer appear in the master window's status line "
              "above the timeline.\n\n"
              "A pattern that plays back and forth, or whose tracks differ in length, has no single cycle and gets "
              "no length."),
        topic("editor", "Read, copy and write BSP drum patterns", helpAction::patternEditor,
              "1. Choose a slot and press Read pattern to load it from Project 1.\n"
              "2. Edit steps in the drum grid or, for SEQ 1 and SEQ 2, in the piano roll: double-click adds or "
              "removes a note, drag moves the selection, %cmd%+C and %cmd%+V copy and paste notes.\n"
              "3. To copy the pattern to another slot, right-click its cue, choose Copy pattern to and the "
              "destination, and review the track mapping; then Quillmarch saves a backup, sends only the changed "
              "blocks, verifies them and adds a cue at the same bar.\n"
              "4. Write BSP backs up the slot, sends the changed blocks, stores and recalls Project 1 and verifies "
              "the result.\n\n"
              "Project 1 is the only target. Backups are kept in %data%/Backups/BSP."),
        topic("start", "Start and Stop all three sequencers", helpAction::playback,
              "1. The group has one Start and one Stop, set on the SEQ 1 lane; they start and stop all three rows.\n"
              "2. Cue Pattern 1-16 on each row with Pattern linking Off.\n"
              "3. Start Live: tempo clock continues while the group waits for its Start and after its Stop.\n\n"
              "Stopping Live sends Stop. Moving Live's playhead restarts the rows at step 1.\n\n"
              "Expected result: the three rows start together at the Start bar and stop together at the Stop bar."),
        topic("link", "Link BSP pattern changes", helpAction::playback,
              "Pattern linking decides how one cue moves the other rows. Link: Off - independent changes keeps each "
              "row on its own cues. Link: Absolute - same number selects the same pattern number on all rows. Link: "
              "Relative - keep pattern spacing moves all rows by the same step, so 1 / 2 / 3 becomes 2 / 3 / 4, "
              "wrapping within 1-16.\n\n"
              "Required on the BeatStep Pro\n\n"
              "[ ] PRST LNK is unlit.\n"
              "[ ] Song Mode is off.\n"
              "[ ] SEQ 1, SEQ 2 and DRUM use three distinct channels.\n"
              "[ ] Wait to Load Pattern is set as you want changes to land.\n\n"
              "1. Open Setup > Playback on the SEQ 1 lane.\n"
              "2. Choose the mode in Pattern linking.\n"
              "3. Add cues on the SEQ 1 lane.\n"
              "4. Play the song and watch all three rows change.\n\n"
              "New groups start with linking Off.\n\n"
              "Expected result: one cue changes the linked rows as the mode says."),
        topic("loops", "Read BSP blocks and repeat guides", helpAction::arranger,
              "1. A coloured block is one cycle of the cued pattern.\n"
              "2. Grey repeats after it are guides and not cues.\n"
              "3. A question-mark handle marks a cycle without a known length: search Help for Read actual BSP "
              "pattern lengths.\n\n"
              "Wait to Load Pattern on the BeatStep Pro decides when it changes: at the end of the running pattern "
              "or at once.\n\n"
              "Expected result: you can tell from the blocks where each pattern starts over."),
        topic("patterns", "Check hardware pattern changes", helpAction::arranger,
              "1. A cue selects pattern 1-16 on the row's channel at the cue boundary, with no lead.\n"
              "2. Keep Song Mode off and PRST LNK unlit, or the BeatStep Pro chooses patterns itself.\n"
              "3. Pattern names stay in Quillmarch; the BeatStep Pro does not show them.\n\n"
              "If a row plays the wrong pattern, check the row's receive channel, Pattern linking and Wait to Load "
              "Pattern, then read the pattern again.\n\n"
              "Expected result: each row changes to its cued pattern at the cue's bar."),
    };
}
} // namespace

// Gives the text that goes with an action code. topic calls it for each entry, so a label is
// written in this one place and is the same wherever its code is used.
juce::String helpActionLabel(int code)
{
    // The code is a plain int, so a compiler cannot warn about a missing case. An action added
    // without one here gets an empty label and no other sign that something was forgotten.
    switch (code)
    {
    case helpAction::arranger:
        return "Go to Arranger";
    case helpAction::playback:
        return "Open Playback";
    case helpAction::connections:
        return "Open Connections";
    case helpAction::configurations:
        return "Open Configurations";
    case helpAction::restSetup:
        return "Open REST setup";
    case helpAction::liveClipTools:
        return "Open Live clip tools";
    case helpAction::patternEditor:
        return "Open Pattern Editor";
    case helpAction::transferTools:
        return "Open Transfer tools";
    default:
        // An unknown code gives an empty string and not an error, so a caller can test for
        // emptiness.
        return {};
    }
}

// Builds the complete list anew on each call and returns it by value. Key names and the user data
// folder are therefore read again each time, and the caller may change its copy freely. The index
// is passed straight on without a range check here, so which values are acceptable is decided by
// profileAt.
std::vector<HelpTopic> helpTopics(int profileIndex)
{
    const auto& profile = profileAt(profileIndex);
    // Each set leads to one builder. Rytm and Roland go to the same one with a flag, because most
    // of their topics share ids and order and two separate builders would have to be kept in step
    // by hand.
    switch (topicSetOf(profile))
    {
    case TopicSet::definition:
        return definitionTopics();
    case TopicSet::sq1:
        return sq1Topics();
    case TopicSet::bsp:
        return bspTopics();
    case TopicSet::rytm:
        return rytmOrRolandTopics(profile, false);
    case TopicSet::roland:
        return rytmOrRolandTopics(profile, true);
    }
    // Reached only if the value matches none of the enumerators. It gives compilers a return on
    // each path and the caller an empty list.
    return {};
}

// Returns the short reason placed in front of a topic's steps, or an empty string if the id has
// none. The comparison is exact, so renaming an id in rytmOrRolandTopics without renaming it here
// makes the introduction vanish without an error. The texts end without a line break, because the
// caller adds the spacing and the heading that follows.
juce::String helpDecision(const juce::String& id, bool roland)
{
    // One of the two ids whose answer depends on the flag. The others ignore it, either because
    // their topic exists for one instrument only or because the reason is the same for both.
    if (id == "routing")
        return roland ? "Choose this when\n\nYou want Quillmarch to choose variations and start the native Roland "
                        "sequence. Keep Roland on a separate Live track so it can produce audio and have its own "
                        "effects and mixer controls. The routing carries instructions to that track; assigning a "
                        "track name alone does not make the connection. Monitor In always accepts that input; Auto "
                        "accepts it when the track is armed. Choose In for dependable sequencer playback even when "
                        "the track is not armed."
                      : "Choose this when\n\nYou want song cues to select patterns stored on the Rytm. Direct MIDI "
                        "sends instructions straight to its MIDI port. Via Live MIDI track lets a forwarding track in "
                        "Live choose the hardware destination. For Quillmarch-controlled Start when cued, choose "
                        "Direct MIDI. Reading or writing Live clips uses the bridge independently of either playback "
                        "route.";
    // Both versions compare the same two start modes by name, Start when cued and Start with
    // Ableton. Those names also appear in the steps of several topics, so a renamed mode has to be
    // followed through all of them.
    if (id == "start")
        return roland ? "Choose the musical result\n\nYou want the Roland sequence to begin at a later bar instead of "
                        "with Live's transport. Start when cued holds the sequence until the Start marker, then "
                        "starts it on that bar. Start with Ableton starts it whenever Live starts."
                      : "Choose the musical result\n\nYou want the Rytm to stay silent through an intro and start at a "
                        "later bar. Start when cued holds the Rytm's transport until the Start marker and then "
                        "starts it on that bar. Start with Ableton lets the Rytm follow Live's own start instead.";
    // Only the Roland list contains this id, so the text can speak of the Roland instrument
    // without looking at the flag.
    if (id == "variations")
        return "Choose this when\n\nYou want a section of the song to play another variation of the loaded Roland "
               "pattern. Each cue picks one variation at its bar. The pattern itself stays the one loaded in the "
               "Roland instrument.";
    if (id == "opening")
        return "Why prepare first?\n\nA cue at the first beat has no earlier song time available for the Rytm's "
               "advance notice. Prepare playback selects the opening pattern while stopped so it is ready when "
               "transport starts. Moving a later cue does not solve this opening-pattern problem.";
    // Explains why silence needs a cue at all: the sequence keeps running in time and simply has
    // nothing to play. That is also the difference from a Stop, which halts the sequence.
    if (id == "rest")
        return "Choose this when\n\nA section of the song should be silent and a later cue should bring the Rytm "
               "back. Empty timeline space keeps the previous pattern playing. A REST cue selects a blank pattern, "
               "so the Rytm keeps running in time but plays nothing.";
    if (id == "native")
        return "Choose this when\n\nYou want to change the steps of a pattern stored on the Rytm without leaving "
               "Live. The Pattern Editor keeps a draft of one slot. Nothing reaches the Rytm until you write the "
               "draft, and every write is checked by reading it back.";
    if (id == "notes")
        return "Choose the direction for your task\n\nRead a Live clip to turn a MIDI drum part into a Rytm pattern "
               "draft. Write a Live clip to get a Rytm pattern into Live for arranging or recording. Both directions "
               "go through the Pattern Editor's draft, so you can check the steps in between.";
    // Says plainly that the assignment does not route MIDI. Users may expect it to, and the
    // routing decision for Roland gives the same warning from the other side.
    if (id == "track-link")
        return "Why assign a track?\n\nThe lane names the Live track that plays its instrument, so checks and exports "
               "know where the instrument is. The assignment does not route MIDI by itself. It is a label that "
               "Quillmarch verifies against Live's track list.";
    if (id == "master")
        return "Choose this when\n\nYou want several instruments to follow one song timeline. One Quillmarch "
               "conducts up to eight lanes, each with its own cues and routing. You edit all of them in one window "
               "and the Live Set saves them together.";
    if (id == "first")
        return "Choose your source of song cues\n\nYour song may already have cue clips in Live, or you may start "
               "from an empty timeline. You may also be reopening a song saved earlier. Each starting point below "
               "ends with the same timeline of cues.";
    if (id == "clips")
        return "Choose this when\n\nYour Live Set already marks its sections with MIDI clips that name the patterns. "
               "Reading them builds the lane's cues in one step. Your previous arrangement can be restored with "
               "undo.";
    if (id == "export")
        return "Choose this when\n\nYou want to see the lane's cues in Live's arrangement, or edit them there and "
               "read them back. The export writes reference clips only. Playback keeps coming from Quillmarch.";
    // The limit of 256 cues is plain text and is not read from any constant here, so a different
    // limit in the arrangement would have to be entered by hand.
    if (id == "timeline")
        return "What the timeline controls\n\nThe timeline holds this lane's cues, at most 256, each a bar and a "
               "pattern. Quillmarch follows Live's playhead and sends each change on time. Moving a cue changes the "
               "song; it never edits the pattern itself.";
    if (id == "stop")
        return "Choose this when\n\nThe instrument should stop at a bar while Live and the other lanes go on. A Stop "
               "marker ends this lane's sequence at that bar. It does not stop Live's transport.";
    // Sorts the complaint into three kinds before the checks begin: no sound points to routing or
    // start mode, late changes point to Cue lead or clock, and a constant offset points to
    // latency. timingChoiceBody draws the same line between Cue lead and audio delay.
    if (id == "silent")
        return "Diagnose the symptom first\n\nNo sound at all usually means a routing or start-mode problem. A "
               "pattern that changes late means the cue lead or the clock needs attention. Audio that is early or "
               "late by a constant amount is a latency setting, not a cue problem.";
    if (id == "presets")
        return "Choose what to save\n\nThe song belongs to the Live Set, which saves this lane's cues and markers "
               "with it. Reusable setups, such as routing, channel and start mode, belong in a configuration. Save "
               "the Live Set for the song and a configuration for the setup.";
    // The answer for ids without a decision, such as basics, audition and cue-meaning. The caller
    // takes it to mean that the body stands alone.
    return {};
}

// Makes a single topic that depends on no profile. helpTopics does not include it in any of its
// lists, so a caller that wants it has to ask for it separately.
HelpTopic liveTransportTopic()
{
    // Goes through topic like the rest, so the label is found from the action code and
    // placeholders would be filled in. No decision is put in front, because that happens only in
    // the Rytm and Roland builder. The text keeps two positions apart that look alike on screen:
    // the insertion cursor in the plug-in and Live's own insert marker, from which Play starts.
    return topic(
        "live-transport", "Play and Stop Ableton", helpAction::arranger,
        "The triangle and square to the right of the top bar counter control Ableton's transport through "
        "QuillmarchBridge. Play starts from Live's insert marker. Selecting empty space in Quillmarch places its "
        "cue insertion cursor; it does not move Live's insert marker. Stop stops Live and the instruments following "
        "it. The triangle turns green when Live is playing.\n\nRequired in Ableton\n\n[ ] Install the updated "
        "QuillmarchBridge folder in User Library > Remote Scripts.\n[ ] Save your Live Set before restarting Live "
        "to load an updated script. Quillmarch never restarts Live.\n[ ] Settings > Link, Tempo & MIDI > Control "
        "Surface: QuillmarchBridge. Input: None. Output: None.\n[ ] In Quillmarch choose Options > Refresh Live "
        "tracks.\n\nExpected result: the buttons become available when the updated bridge replies. With an older "
        "or unavailable bridge they stay grey. These controls use Live's normal transport and do not change "
        "recording, looping, cue positions or pattern drafts. If Live is already playing, Play leaves it running. A "
        "Stop clicked while Play is being confirmed runs immediately after that request finishes.");
}

} // namespace kestrova::tamberlin
