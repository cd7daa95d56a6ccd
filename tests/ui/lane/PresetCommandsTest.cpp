// The lane editor's configuration commands on a real lane and a temporary presets folder: the
// preset list, loading saved and built-in setups, saving, updating and reverting, and what each
// refusal leaves of the lane and the files.

#include "ui/lane/PresetCommands.h"

#include "engine/lane/Lane.h"
#include "platform/Json.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::preset_commands_test
{

namespace
{
// The sentence the lane gives when it refuses a configuration because the host is running. The
// tests expect it bare after a revert, behind "Not loaded: " after a load, and at the end of a
// longer message after a save.
constexpr const char* liveRunning = "Stop Live and finish the transfer before switching configurations.";

// Reads a whole file so that two states of it can be compared. The result of the read is not
// checked: a file that cannot be read gives an empty string, which then fails a comparison with
// the text of a real preset.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block.toString().toStdString();
}

// Joins id and text into one string, such as "100 Saved: a", so that a single comparison covers
// ids, wording and order of a list.
std::vector<juce::String> textsOf(const std::vector<PresetCommands::Item>& items)
{
    std::vector<juce::String> texts;
    for (const auto& item : items)
        texts.push_back(juce::String(item.id) + " " + item.text);
    return texts;
}

// A lane of the plug-in, its presets folder and the commands over both, with the hooks counted.
class PresetCommandsTest : public ::testing::Test
{
protected:
    // The commands are not made here, because what they find in the folder when constructed
    // matters: a test writes its files first and then calls make(). The presets folder does not
    // exist yet either; writePreset or a save creates it.
    void SetUp() override
    {
        rig.ports->addOutput("hw-1", "Hardware 1");
        rig.ports->addOutput("hw-2", "Hardware 2");
        // lane() returns lane 0, so this lane has to exist before a test body runs.
        rig.master->addSingleLane(rytm);
        rig.plugin->addListener(&notifications);
    }

    void TearDown() override
    {
        // The commands work on the lane and on the folder, so they go before either is taken away.
        commands.reset();
        // notifications is declared after rig and is therefore destroyed before it. Without this
        // call the plug-in would outlive a listener it still points to.
        rig.plugin->removeListener(&notifications);
        root.deleteRecursively();
    }

    Lane& lane() { return rig.lane(0); }

    // Builds new commands over the same lane and folder. Each call destroys the previous ones, so
    // a reference from an earlier call must not be used afterwards. The hooks record into the
    // fixture; showSavedName stays empty, and the saves in these tests run that way.
    PresetCommands& make()
    {
        commands = std::make_unique<PresetCommands>(
            lane(), dir,
            PresetCommands::Hooks{.showConfiguration = [this](const Configuration& c) { shown.push_back(c); },
                                  .showPresetList = [this] { ++listsShown; },
                                  .showSavedName = {}});
        return *commands;
    }

    // The lane's configuration with a few settings that differ from a new lane's.
    Configuration clubSet()
    {
        // Starting from the lane's own configuration gives the fields not set below, such as the
        // instrument, values the lane already holds. They are read anew on each call, so a preset
        // made after the lane has changed can differ in them.
        auto preset = lane().texts().configuration();
        preset.name = "Club set";
        preset.direct = true;
        preset.output = "hw-1";
        preset.channel = 10;
        preset.lead = 2.0;
        preset.device = 3;
        preset.notes = "Clock from the plug-in.";
        return preset;
    }

    // Writes a preset behind the commands' back, as another program would; their list does not
    // show it until the next refresh. The file name is independent of the name stored in the
    // preset. A failed ASSERT here leaves this helper but does not stop the calling test.
    void writePreset(const juce::String& fileName, const Configuration& preset)
    {
        ASSERT_TRUE(dir.createDirectory());
        const auto text = PresetFolder::fileText(preset);
        ASSERT_TRUE(dir.getChildFile(fileName).replaceWithData(text.data(), text.size()));
    }

    PluginRig rig;
    HostNotifications notifications;
    juce::File root = uniqueTemporaryFolder("preset-commands");
    // Built from root, so it must stay declared after it.
    juce::File dir = root.getChildFile("Configurations");
    std::unique_ptr<PresetCommands> commands;
    // What the commands handed to the controls, in order. It must stay empty when a load or revert
    // is refused.
    std::vector<Configuration> shown;
    int listsShown = 0;
};
} // namespace

TEST_F(PresetCommandsTest, SavedPresetLoadsBackIntoTheLane)
{
    auto& presets = make();
    presets.refreshConfigurations();
    const auto club = clubSet();
    // A save takes the name and notes from its arguments and the other settings from the lane, so
    // the lane has to hold the club settings first for the saved file to equal club.
    lane().commands().applyConfiguration(club);

    // The spaces around the name must be dropped: the message, the file name and the stored name
    // are all expected without them.
    EXPECT_EQ(presets.savePreset("  Club set  ", "Clock from the plug-in."), PresetCommands::Outcome::done);
    EXPECT_EQ(presets.configMessage(), "Saved: Club set");
    EXPECT_EQ(presets.loadedConfiguration(), club);
    EXPECT_EQ(presets.presetBoxText(), "Saved: Club set");
    EXPECT_EQ(presets.presetFiles(), juce::Array<juce::File>{dir.getChildFile("Club set.json")});
    // Saved presets are numbered from 100 in list order, clear of the built-in setups, which use 1
    // to 3. The first file is therefore 100.
    EXPECT_EQ(textsOf(presets.presetItems()).back(), "100 Saved: Club set");
    // One for the refresh at the start and one for the save, which rebuilds the list itself.
    EXPECT_EQ(listsShown, 2);
    EXPECT_EQ(PresetFolder::read(dir.getChildFile("Club set.json")), club);

    // Moves the lane away from the file in several fields, so that the load below has something
    // visible to restore.
    auto other = club;
    other.name = "Other";
    other.direct = false;
    other.channel = 2;
    other.lead = 0.5;
    lane().commands().applyConfiguration(other);
    // Taken after the lane was changed by hand, so that just the load is counted.
    const int notified = notifications.stateChanges;

    EXPECT_EQ(presets.loadPreset(100), PresetCommands::Outcome::done);
    EXPECT_EQ(lane().texts().configuration(), club);
    EXPECT_TRUE(lane().status().directRouting);
    EXPECT_EQ(presets.configMessage(), "Loaded: Club set. Check external sync settings.");
    EXPECT_EQ(presets.loadedConfiguration(), club);
    // The save did not push anything to the controls; the one entry comes from the load.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], club) << "the controls are given what the lane took";
    EXPECT_GT(notifications.stateChanges, notified) << "the host hears of the changed state";
    // A JUCE combo box reports id 0 when nothing is selected. That is neither a success nor a
    // refusal, and the previous message stays.
    EXPECT_EQ(presets.loadPreset(0), PresetCommands::Outcome::nothing);
    EXPECT_EQ(presets.configMessage(), "Loaded: Club set. Check external sync settings.");
}

TEST_F(PresetCommandsTest, UpdateReplacesTheLoadedPresetAndKeepsItsPreviousVersion)
{
    writePreset("Club set.json", clubSet());
    const auto original = bytesOf(dir.getChildFile("Club set.json"));
    auto& presets = make();
    presets.refreshConfigurations();
    ASSERT_EQ(presets.loadPreset(100), PresetCommands::Outcome::done);

    // Changes the channel from the preset's 10 to 12, so the lane and the file differ when the
    // save and the update are tried.
    setParameter(lane(), "channel", 12.0f);
    // Even the name of the preset that is loaded counts as taken: a plain save does not replace a
    // file.
    EXPECT_EQ(presets.savePreset("Club set", "New notes"), PresetCommands::Outcome::refused);
    EXPECT_EQ(presets.configMessage(), "Not saved: That name already exists. Use Update preset or choose a new name.");
    EXPECT_EQ(bytesOf(dir.getChildFile("Club set.json")), original);

    // An update takes just the notes. The name comes from the loaded preset and the channel from
    // the lane, hence 12 in the file below.
    EXPECT_EQ(presets.updatePreset("New notes"), PresetCommands::Outcome::done);
    EXPECT_FALSE(presets.allowPresetOverwrite());
    EXPECT_EQ(presets.configMessage(), "Saved: Club set");
    const auto updated = PresetFolder::read(dir.getChildFile("Club set.json"));
    EXPECT_EQ(updated.channel, 12);
    EXPECT_EQ(updated.notes, "New notes");
    EXPECT_EQ(updated.name, "Club set");
    // The replaced version is kept byte for byte next to the preset. Its extension is not .json,
    // so it does not turn up as a second entry in the list checked below.
    EXPECT_EQ(bytesOf(dir.getChildFile("Club set.previous")), original);
    EXPECT_EQ(presets.loadedConfiguration(), updated);
    EXPECT_EQ(lane().texts().configuration().notes, "New notes");
    EXPECT_EQ(presets.presetFiles().size(), 1);
}

TEST_F(PresetCommandsTest, RefusedLoadChangesNothing)
{
    auto wrongShape = clubSet().toJSON();
    // Puts a string where a number belongs. The document is still valid JSON, so the refusal has
    // to come from the check of the fields.
    wrongShape.getDynamicObject()->setProperty("lead", "two");
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Each entry spoils the file in a different way: one byte over the size limit, single quotes
    // that JSON does not allow, a field of the wrong type, and a well-formed preset whose
    // instrument key is unknown.
    const std::vector<Case> cases = {
        {"too big", std::string(Configuration::maximumFileBytes + 1, ' '),
         "Not loaded: Configuration file is too large."},
        {"not JSON", "{\"format\": 'QuillmarchConfiguration'}",
         "Not loaded: Not a supported Quillmarch configuration."},
        {"wrong shape", JsonText::write(wrongShape, false).toStdString(),
         "Not loaded: Configuration has invalid start/lead settings."},
        {"unknown instrument",
         juce::String(PresetFolder::fileText(clubSet())).replace("\"rytm\"", "\"tr-9000\"").toStdString(),
         "Not loaded: Unknown instrument profile."},
    };
    ASSERT_TRUE(dir.createDirectory());
    // Gives the lane settings unlike a new lane's, so that a refused load that reset it to
    // defaults would be noticed.
    lane().commands().applyConfiguration(clubSet());
    auto& presets = make();
    presets.refreshConfigurations();
    const auto before = lane().texts().configuration();
    const auto base = presets.loadedConfiguration();
    for (const auto& c : cases)
    {
        ASSERT_TRUE(dir.getChildFile("bad.json").replaceWithData(c.bytes.data(), c.bytes.size()));
        // Puts bad.json in the list. It is the sole file in the folder, so its id is 100.
        presets.refreshConfigurations();
        const int notified = notifications.changes;
        EXPECT_EQ(presets.loadPreset(100), PresetCommands::Outcome::refused) << c.name;
        EXPECT_EQ(presets.configMessage(), c.message) << c.name;
        EXPECT_EQ(lane().texts().configuration(), before) << c.name;
        EXPECT_EQ(presets.loadedConfiguration(), base) << c.name;
        EXPECT_EQ(notifications.changes, notified) << c.name << ": the host hears of no change";
    }
    EXPECT_TRUE(shown.empty());

    // Gone since the list was made, or never in it.
    ASSERT_TRUE(dir.getChildFile("bad.json").deleteFile());
    // The list is deliberately not refreshed after the deletion. Id 100 still has an entry but no
    // file behind it, while 101 and 250 point past the end of a list with one file. Both kinds
    // must end in the same refusal.
    for (const int id : {100, 101, 250})
    {
        EXPECT_EQ(presets.loadPreset(id), PresetCommands::Outcome::refused) << id;
        EXPECT_EQ(presets.configMessage(), "Not loaded: Not a supported Quillmarch configuration.") << id;
    }
    EXPECT_EQ(lane().texts().configuration(), before);
}

TEST_F(PresetCommandsTest, RefusalOfTheLaneLeavesItAsItWas)
{
    writePreset("Club set.json", clubSet());
    auto& presets = make();
    presets.refreshConfigurations();
    const auto before = lane().texts().configuration();
    // Sets the lane running after the list is built and its state recorded. The preset on disk is
    // valid, so the refusals below come from the lane and not from reading the file.
    EngineHooks::setHostPosition(lane(), 16.0);

    EXPECT_EQ(presets.loadPreset(100), PresetCommands::Outcome::refused);
    EXPECT_EQ(presets.configMessage(), juce::String("Not loaded: ") + liveRunning);
    // Built-in setups go through the same refusal as files.
    EXPECT_EQ(presets.loadPreset(3), PresetCommands::Outcome::refused);
    EXPECT_EQ(lane().texts().configuration(), before);

    EXPECT_EQ(presets.revertPreset(), PresetCommands::Outcome::refused);
    EXPECT_EQ(presets.configMessage(), liveRunning) << "a refused revert shows the lane's own sentence";
    EXPECT_EQ(lane().texts().configuration(), before);
    EXPECT_TRUE(shown.empty());
}

TEST_F(PresetCommandsTest, SaveThatTheLaneRefusesSaysTheFileWasWritten)
{
    auto& presets = make();
    presets.refreshConfigurations();
    const auto before = lane().texts().configuration();
    const auto base = presets.loadedConfiguration();
    EngineHooks::setHostPosition(lane(), 16.0);

    // The file is written before the lane is asked to take the configuration. When the lane
    // refuses, the outcome is refused although the preset exists, and the message has to tell both
    // halves.
    EXPECT_EQ(presets.savePreset("Live take", "Notes"), PresetCommands::Outcome::refused);
    EXPECT_EQ(presets.configMessage(), juce::String("Saved: Live take. The lane was not changed: ") + liveRunning);
    const auto file = dir.getChildFile("Live take.json");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(PresetFolder::read(file).name, "Live take");
    EXPECT_EQ(lane().texts().configuration(), before);
    // The comparison base follows the lane, not the file: it stays the old one even though the box
    // below already names the new preset.
    EXPECT_EQ(presets.loadedConfiguration(), base);
    EXPECT_EQ(presets.presetFiles(), juce::Array<juce::File>{file}) << "the list shows the written file";
    EXPECT_EQ(presets.presetBoxText(), "Saved: Live take");
}

TEST_F(PresetCommandsTest, SaveRefusalsWriteNothing)
{
    struct Case
    {
        const char* name;
        juce::String presetName;
        juce::String notes;
        const char* message;
    };
    // The blank name fails the check of the configuration's values, so it gets that message and
    // not the one about entering a name. "<?>" passes that check but leaves nothing usable for a
    // file name.
    const Case cases[] = {
        {"blank name", "   ", "",
         "Not saved: Configuration values are out of range or delayed Start lacks Direct MIDI."},
        {"no legal file name", "<?>", "", "Not saved: Enter a configuration name."},
        {"notes too long", "Long", juce::String::repeatedString("x", 1001),
         "Not saved: Configuration values are out of range or delayed Start lacks Direct MIDI."},
        {"name taken", "Club set", "", "Not saved: That name already exists. Use Update preset or choose a new name."},
    };
    writePreset("Club set.json", clubSet());
    const auto original = bytesOf(dir.getChildFile("Club set.json"));
    // No refresh is made here, so the taken name has to be found in the folder itself and not in
    // the list.
    auto& presets = make();
    const auto before = lane().texts().configuration();
    for (const auto& c : cases)
    {
        EXPECT_EQ(presets.savePreset(c.presetName, c.notes), PresetCommands::Outcome::refused) << c.name;
        EXPECT_EQ(presets.configMessage(), c.message) << c.name;
    }
    EXPECT_EQ(lane().texts().configuration(), before);
    // Counts folders and files of any extension, so a leftover temporary or .previous file would
    // show as well.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ(bytesOf(dir.getChildFile("Club set.json")), original);
    EXPECT_EQ(listsShown, 0);

    // A plain file with the folder's name makes creating the folder fail, which a merely missing
    // folder would not.
    ASSERT_TRUE(dir.deleteRecursively());
    ASSERT_TRUE(dir.replaceWithText("in the way"));
    EXPECT_EQ(presets.savePreset("New", ""), PresetCommands::Outcome::refused);
    EXPECT_EQ(presets.configMessage(), "Not saved: Cannot create the configurations folder.");
}

TEST_F(PresetCommandsTest, BuiltInSetups)
{
    // The defaults let a refused case stop at nullptr; its remaining fields are not looked at.
    struct Case
    {
        int profile;
        int id;
        const char* name; // nullptr: refused
        bool direct = false;
        bool delayed = false;
        int channel = 0;
        double lead = 0.0;
    };
    // The Rytm has setups 1 to 3. The other two instruments here have no setup 2, so that id is
    // refused for the TR-808 although it is valid for the Rytm.
    const Case cases[] = {
        {rytm, 1, "Start with Ableton (Overbridge)", true, false, 16, 1.0},
        {rytm, 2, "Via Live MIDI track", false, false, 16, 1.0},
        {rytm, 3, "Delayed Rytm entry", true, true, 16, 1.0},
        {rytm, 4, nullptr},
        {tr808, 1, "Roland Cloud TR-808 - Start with Ableton", false, false, 9, 0.0},
        {tr808, 3, "Roland Cloud TR-808 - Start when cued", false, true, 9, 0.0},
        {tr808, 2, nullptr},
        {sq1, 3, "Korg SQ-1 - Start when cued", true, true, 9, 0.0},
    };
    for (const auto& c : cases)
    {
        const auto label = juce::String(c.profile) + "/" + juce::String(c.id);
        // A new plug-in for each case keeps one setup's settings from leaking into the next.
        PluginRig other;
        other.ports->addOutput("hw-1", "Hardware 1");
        auto& target = other.lane(other.master->addSingleLane(c.profile));
        // The starting values are chosen to expose what a setup writes. From channel 9 and lead
        // 3.0, a Rytm setup must arrive at 16 and 1.0; for the TR-808 and SQ-1 the lead must drop
        // to 0.0 while the channel reads 9.
        setParameter(target, "channel", 9.0f);
        setParameter(target, "lead", 3.0f);
        target.setRouting(false, "hw-1");
        const auto before = target.texts().configuration();
        // Made without hooks and without a refresh: built-in ids have to work with no controls
        // attached and before a list was built.
        PresetCommands presets(target, dir);

        if (c.name == nullptr)
        {
            EXPECT_EQ(presets.loadPreset(c.id), PresetCommands::Outcome::refused) << label;
            EXPECT_EQ(presets.configMessage(), "Not loaded: Choose a configuration for the selected instrument.");
            EXPECT_EQ(target.texts().configuration(), before) << label;
            continue;
        }
        ASSERT_EQ(presets.loadPreset(c.id), PresetCommands::Outcome::done) << label << presets.configMessage();
        const auto now = target.texts().configuration();
        EXPECT_EQ(now.name, c.name) << label;
        EXPECT_EQ(now.direct, c.direct) << label;
        EXPECT_EQ(now.delayedStart, c.delayed) << label;
        EXPECT_EQ(now.channel, c.channel) << label;
        EXPECT_EQ(now.lead, c.lead) << label;
        EXPECT_EQ(now.output, "hw-1") << label << ": the output stays the lane's";
        EXPECT_EQ(now.profileIndex, c.profile) << label;
        if (c.profile != rytm)
        {
            EXPECT_EQ(now.notes, Configuration::defaultNotes(c.profile)) << label;
        }
        EXPECT_EQ(presets.configMessage(), juce::String("Loaded: ") + c.name + ". Check external sync settings.");
    }
}

TEST_F(PresetCommandsTest, ListIsBuiltForTheLanesInstrument)
{
    struct Case
    {
        int profile;
        std::vector<juce::String> builtIn;
        const char* reminder;
    };
    const Case cases[] = {
        {rytm,
         {"1 Start with Ableton (Overbridge)", "2 Via Live MIDI track", "3 Start after intro (device clock)"},
         "External setup reminder saved with the preset. Apply Rytm, Overbridge and Live settings manually."},
        {tr808,
         {"1 Start with Ableton", "3 Start when cued"},
         "External setup reminder saved with the preset. Apply Roland instrument and Live settings manually."},
        {sq1,
         {"1 Start with Ableton", "3 Start when cued"},
         "External setup reminder saved with the preset. Apply SQ-1 hardware and Live settings manually."},
    };
    // Written in reverse order to show that the list is sorted. Both presets are named "Club set"
    // inside, so "Saved: a" and "Saved: b" must come from the file names. They are Rytm presets,
    // yet the TR-808 and SQ-1 lists show them too.
    writePreset("b.json", clubSet());
    writePreset("a.json", clubSet());
    for (const auto& c : cases)
    {
        PluginRig other;
        auto& target = other.lane(other.master->addSingleLane(c.profile));
        PresetCommands presets(target, dir);
        // -1 means that no list has been built yet, which differs from any instrument a lane here
        // can have.
        EXPECT_EQ(presets.presetListProfile(), -1);
        presets.refreshConfigurations();
        auto expected = c.builtIn;
        expected.push_back("100 Saved: a");
        expected.push_back("101 Saved: b");
        EXPECT_EQ(textsOf(presets.presetItems()), expected) << c.profile;
        EXPECT_EQ(presets.presetListProfile(), c.profile);
        EXPECT_EQ(presets.setupNotesReminder(), c.reminder) << c.profile;
        // Having files in the list selects none of them: the lane's name matches neither, so the
        // box shows its prompt.
        EXPECT_EQ(presets.presetBoxText(), "Choose configuration...");
    }
    // The static form takes the instrument's index directly, so this text can be checked without
    // making a lane for it.
    EXPECT_EQ(PresetCommands::setupNotesReminder(9),
              "External setup reminder saved with the preset. Apply BSP receive-channel, clock and Live settings "
              "manually.");
}

TEST_F(PresetCommandsTest, LoadOfAnotherInstrumentSwitchesItAndRebuildsTheList)
{
    auto roland = lane().texts().configuration();
    roland.profileIndex = tr808;
    roland.name = "Roland night";
    roland.direct = false;
    roland.lead = 0.0;
    writePreset("Roland night.json", roland);
    auto& presets = make();
    presets.refreshConfigurations();
    // Three built-in Rytm setups and one file. After the switch the TR-808 brings two setups,
    // which leaves three entries.
    ASSERT_EQ(presets.presetItems().size(), 4u);

    ASSERT_EQ(presets.loadPreset(100), PresetCommands::Outcome::done) << presets.configMessage();
    EXPECT_EQ(lane().profileIndex(), tr808);
    EXPECT_EQ(presets.presetListProfile(), tr808);
    EXPECT_EQ(textsOf(presets.presetItems()),
              (std::vector<juce::String>{"1 Start with Ableton", "3 Start when cued", "100 Saved: Roland night"}));
    // The refresh above counts once; the load counts again because the built-in part of the list
    // belongs to the new instrument.
    EXPECT_EQ(listsShown, 2);
    EXPECT_EQ(presets.loadedConfiguration(), roland);
}

TEST_F(PresetCommandsTest, FilesChangedOnDiskAreSeenByRefreshAndLoad)
{
    auto& presets = make();
    presets.refreshConfigurations();
    lane().commands().applyConfiguration(clubSet());
    ASSERT_EQ(presets.savePreset("Club set", "Clock from the plug-in."), PresetCommands::Outcome::done);

    // Another editor (or the user) replaces the file and adds one while these commands are live.
    auto replaced = clubSet();
    // Differs from the saved channel 10, so the load below shows which version of the file was
    // read.
    replaced.channel = 5;
    writePreset("Club set.json", replaced);
    writePreset("Added.json", clubSet());
    EXPECT_EQ(presets.presetFiles().size(), 1) << "the list is what the last refresh found";
    presets.refreshConfigurations();
    // Added.json sorts before Club set.json and takes id 100, pushing Club set from 100 to 101. An
    // id is therefore valid just for the list it was read from.
    EXPECT_EQ(textsOf(presets.presetItems()).back(), "101 Saved: Club set");
    EXPECT_EQ(presets.presetFiles()[0], dir.getChildFile("Added.json"));

    ASSERT_EQ(presets.loadPreset(101), PresetCommands::Outcome::done);
    EXPECT_EQ(lane().texts().configuration().channel, 5) << "a load reads the file as it is now";

    ASSERT_TRUE(dir.getChildFile("Added.json").deleteFile());
    presets.refreshConfigurations();
    EXPECT_EQ(presets.presetFiles(), juce::Array<juce::File>{dir.getChildFile("Club set.json")});
}

TEST_F(PresetCommandsTest, RevertReappliesTheComparisonBase)
{
    writePreset("Club set.json", clubSet());
    auto& presets = make();
    presets.refreshConfigurations();
    ASSERT_EQ(presets.loadPreset(100), PresetCommands::Outcome::done);
    const auto club = lane().texts().configuration();

    // Turns direct output off and changes the port in one call; together with the channel this
    // gives the revert several fields to restore.
    lane().setRouting(false, "hw-2");
    setParameter(lane(), "channel", 3.0f);
    // Guards the test itself: if the lane still equalled the preset, the revert would prove
    // nothing.
    ASSERT_NE(lane().texts().configuration(), club);
    EXPECT_EQ(presets.revertPreset(), PresetCommands::Outcome::done);
    EXPECT_EQ(lane().texts().configuration(), club);
    // One entry from the load and one from the revert, which also has to bring the controls back
    // in line.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], club);
}

TEST_F(PresetCommandsTest, ComparisonBaseIsThePresetOfTheLanesName)
{
    lane().commands().applyConfiguration(clubSet());
    // Same name as the lane's configuration but another channel and other notes, so the two
    // candidates for the base can be told apart.
    auto saved = clubSet();
    saved.channel = 4;
    saved.notes = "As saved.";

    const auto laneOwn = lane().texts().configuration();
    // The base is chosen when the commands are constructed, without a refresh. That is why make()
    // is called again after each change to the file.
    EXPECT_EQ(make().loadedConfiguration(), laneOwn) << "no file: the lane's own";

    writePreset("Club set.json", saved);
    EXPECT_EQ(make().loadedConfiguration(), saved);

    // One file a byte over the size limit and one with JSON that breaks off. Construction must
    // survive both and fall back to the lane's own configuration, as if there were no file.
    for (const auto& bytes : {std::string(Configuration::maximumFileBytes + 1, ' '), std::string("{")})
    {
        ASSERT_TRUE(dir.getChildFile("Club set.json").replaceWithData(bytes.data(), bytes.size()));
        EXPECT_EQ(make().loadedConfiguration(), laneOwn) << "an unusable file is passed over";
    }
}

} // namespace kestrova::tamberlin::test::preset_commands_test
