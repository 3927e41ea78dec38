// The full edition's presets: the factory table and the decay each preset measures, the host's
// programs and the saved mark, the user's own files (saved, renamed, deleted, damaged, hostile),
// and what the page is told.

#include "MurrEdition.h"
#include "MurrTable.h"
#include "PlainValues.h"
#include "ReverbRig.h"
#include "TempFolder.h"

#include "LwFaceBridge.h"
#include "LwPresets.h"
#include "LwShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using lw::test::plain;
using lw::test::setPlain;
using namespace murr::test;
namespace table = lw::murrEdition;

// Left out of the factory presets so that loading one keeps the level, mix, hold and bypass the
// user has set. The table test checks this both ways: a row named here must be absent from a
// preset, and a row not named here must be present, so a new setting has to be given a value in
// the presets or be added here.
const std::set<juce::String> neverInAPreset { "mix", "out", "bypass", "hold" };

TEST (MurrPresets, TheFactoryTableCoversEveryFlavourAndSetsAllButTheMix)
{
    const auto rows = table::rows();
    const auto flavours = table::flavours();
    const auto list = table::factoryPresets();
    std::map<juce::String, int> perFlavour;
    std::set<juce::String> names;
    for (const auto& p : list)
    {
        SCOPED_TRACE (p.name);
        // insert reports false for a name already seen. Presets are loaded and remembered in the
        // state by name, so two alike could not be told apart.
        EXPECT_TRUE (names.insert (p.name).second);
        // The sanitiser has to leave a factory name as it is, since it is the rule the users'
        // names are cut by.
        EXPECT_EQ (lw::sanitisePresetName (p.name), p.name);
        ++perFlavour[p.group];

        std::set<juce::String> ids;
        for (const auto& v : p.values)
        {
            ids.insert (v.id);
            const auto& row = rows[(size_t) murr::flavour];
            // A flavour is stored as an index into the row's options, and its text must be the
            // group the preset is listed under: value 4 belongs in the group "Plate".
            if (v.id == "flavour")
                EXPECT_EQ (row.options[(int) v.value], p.group);
            for (const auto& r : rows)
                if (r.id == v.id)
                    EXPECT_TRUE (v.value >= r.min && v.value <= r.max) << v.id;
        }
        // Two truths compared, so a failure on either side shows. For "decay" both are true (set
        // once, not excluded); for "mix" both are false (not set, excluded). A preset that sets
        // "mix", or one that forgets "decay", makes them differ.
        for (const auto& r : rows)
            EXPECT_EQ (ids.count (r.id) == 1, neverInAPreset.count (r.id) == 0) << r.id;
    }
    // A flavour without presets is not skipped: the map's [] makes a zero count for it, which
    // fails the check.
    for (const auto& f : flavours)
        EXPECT_GE (perFlavour[f], 4) << f;

    // The first is what a fresh instance is: every row at its default.
    for (const auto& v : list.front().values)
        for (const auto& r : rows)
            if (r.id == v.id)
                EXPECT_EQ (v.value, r.def) << v.id;
}

// Each preset's decay, measured as a listener's meter would: the impulse response's RT60 in the
// band around 1 kHz, on both sides, against the table's number.
TEST (MurrPresets, EveryPresetDecaysAsItsTableSays)
{
    const double fs = 48000;
    for (const auto& p : table::presets())
    {
        // Starting from the defaults gives the settings a preset does not hold, such as out and
        // hold, a known value.
        auto v = fullDefaults();
        v[murr::predelay] = p.predelay;
        v[murr::size] = p.size;
        v[murr::decay] = p.decay;
        v[murr::damping] = p.damping;
        v[murr::diffusion] = p.diffusion;
        v[murr::width] = p.width;
        v[murr::bass] = p.bass;
        v[murr::mod] = p.mod;
        v[murr::lowcut] = p.lowcut;
        v[murr::highcut] = p.highcut;
        v[murr::flavour] = (float) p.flavour;
        // Fully wet, so the dry impulse does not take part in the measured decay.
        v[murr::mix] = 100.0f;

        // A new rig for each preset, so the tail of the one before cannot run into this
        // measurement.
        Rig rig (fs, 256, Rig::Path::full);
        // The length follows the expected decay. A tail falls 60 dB in one RT60, so 0.9 of it
        // covers about 54 dB, with a second to spare; the pre-delay is added in seconds because it
        // pushes the whole tail back. An RT60 of 2 s with 20 ms of pre-delay records 1.8 + 1 +
        // 0.02 = 2.82 s.
        const auto ir = rig.impulse (p.rt60 * 0.9 + 1.0 + p.predelay / 1000.0, v);
        const double left = bandDecay (ir.left, fs, 1000.0, 2.0), right = bandDecay (ir.right, fs, 1000.0, 2.0);
        std::printf ("%-16s %-8s RT60 at 1 kHz %.3f s / %.3f s (table %.2f s), pre-delay %.0f ms, cuts %.0f-%.0f Hz\n",
                     p.name, table::flavours()[p.flavour].toRawUTF8(), left, right, p.rt60, p.predelay, p.lowcut, p.highcut);
        // The target is the table's rt60 and not its decay setting; the two are separate columns.
        // The tolerance is relative: for 2.00 s it accepts 1.90 to 2.10 s.
        EXPECT_NEAR (left, p.rt60, p.rt60 * 0.05) << p.name;
        EXPECT_NEAR (right, p.rt60, p.rt60 * 0.05) << p.name;
    }
}

// Each flavour at three decays: what DECAY says is what the tail measures.
TEST (MurrPresets, EveryFlavourDecaysAsDecaySays)
{
    const double fs = 48000;
    for (int f = 0; f < 5; ++f)
        for (const float decay : { 0.8f, 2.2f, 6.0f })
        {
            auto v = fullDefaults();
            v[murr::flavour] = (float) f;
            v[murr::decay] = decay;
            v[murr::mix] = 100.0f;
            Rig rig (fs, 256, Rig::Path::full);
            // From 1.72 s of recording for a DECAY of 0.8 s to 6.4 s for one of 6 s. The default
            // pre-delay of 20 ms fits in the extra second, so it is not added here.
            const auto ir = rig.impulse (decay * 0.9 + 1.0, v);
            const double rt = bandDecay (ir.left, fs, 1000.0, 2.0);
            std::printf ("%-8s DECAY %.1f s: RT60 at 1 kHz %.3f s\n", table::flavours()[f].toRawUTF8(), decay, rt);
            // With the other settings at their defaults, the DECAY value itself is the target
            // here, within 5 percent, where the preset test goes by a figure from the table.
            EXPECT_NEAR (rt, decay, decay * 0.05) << f << " " << decay;
        }
}

// Each test gets a data folder of its own, so the user's presets of one never reach another.
class UserFolder : public ::testing::Test
{
protected:
    // The members are built before this body runs, so home already names the folder; the test
    // body, which makes the processors, runs after it and so finds the variable set. The variable
    // belongs to the whole process, and the 1 lets it replace what an earlier test put there.
    UserFolder()
    {
        ::setenv ("XDG_DATA_HOME", home.c_str(), 1);
    }
    // The processors are locals of the test body and are gone by now, so nothing is still using
    // the folder. Links are not followed by default, so a link left in it is removed and its
    // target is not touched.
    ~UserFolder() override { juce::File (home).deleteRecursively(); }

    // Only builds the path and creates nothing. A test that puts files there by hand must create
    // the folder first, while the save test leaves that to the first save.
    juce::File presets() const { return juce::File (home).getChildFile ("Larkwend/Fenwild Murr/Presets"); }

    std::string home = lw::test::makeTempFolder ("murr-presets");
    // JUCE's message thread set-up has to outlast the processors, which it does as a member of the
    // fixture around the test body.
    juce::ScopedJuceInitialiser_GUI gui;
};

using Programs = UserFolder;

TEST_F (Programs, FactoryPresetsAreTheHostsProgramsAndLeaveTheMixAlone)
{
    lw::ShellProcessor p (&lw::makeMurrDescriptor);
    const auto list = table::factoryPresets();
    ASSERT_EQ (p.getNumPrograms(), (int) list.size());
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // All three are moved off their defaults (30, 0 and off), so a program that reset them to
    // default would be noticed as well as one that set them to something else.
    setPlain (p, "mix", 100.0f);
    setPlain (p, "out", -3.0f);
    setPlain (p, "hold", 1.0f);
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        EXPECT_EQ (p.getProgramName (i), list[(size_t) i].name);
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        // A value passes through the parameter's 0 to 1 range and comes back slightly rounded. The
        // tolerance grows with the value but does not fall below 0.001: 12000 Hz may be 12 off,
        // 0.5 only 0.001.
        for (const auto& v : list[(size_t) i].values)
            EXPECT_NEAR (plain (p, v.id), v.value, 1e-3 * std::max (1.0f, v.value)) << list[(size_t) i].name << " " << v.id;
        // Compared exactly, because a program change must not write to these at all.
        EXPECT_EQ (plain (p, "mix"), 100.0f);
        EXPECT_EQ (plain (p, "out"), -3.0f);
        EXPECT_EQ (plain (p, "hold"), 1.0f);
        // The mix, out and hold set above do not count as changes, since the mark looks only at
        // settings a preset holds.
        EXPECT_FALSE (p.presets()->mark().changed);
    }
    // Out of range: nothing.
    p.setCurrentProgram (-1);
    p.setCurrentProgram (p.getNumPrograms());
    // The loop ended on the last program, so that is the one still current after two ignored
    // calls.
    EXPECT_EQ (p.getCurrentProgram(), p.getNumPrograms() - 1);
}

// A project saved after the user turned a preset's knob comes back as that preset, changed; a host
// that then selects the restored program again finds it current, and the wrappers pass nothing on.
TEST_F (Programs, TheStateRemembersThePresetAndItsChangedMark)
{
    const int vocal = 19;
    // The index depends on the table's order. If a preset is moved or inserted before this one,
    // the test stops here instead of failing on values further down.
    ASSERT_EQ (juce::String (table::presets()[vocal].name), "Vocal Plate");

    struct Case { const char* what; bool turn; };
    for (const Case c : { Case { "unchanged", false }, Case { "changed", true } })
    {
        SCOPED_TRACE (c.what);
        lw::ShellProcessor a (&lw::makeMurrDescriptor);
        a.setCurrentProgram (vocal);
        setPlain (a, "mix", 40.0f); // not part of a preset: no change of it
        EXPECT_FALSE (a.presets()->mark().changed);
        if (c.turn)
            setPlain (a, "decay", 5.0f);
        EXPECT_EQ (a.presets()->mark().changed, c.turn);

        juce::MemoryBlock state;
        a.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        // The state names the preset, and the second processor below has to find program 19 again
        // from it.
        EXPECT_EQ (xml->getStringAttribute ("preset"), "Vocal Plate");

        // A new processor starts on program 0, so whatever else it shows below came from the
        // state.
        lw::ShellProcessor b (&lw::makeMurrDescriptor);
        b.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (b.getCurrentProgram(), vocal);
        EXPECT_EQ (b.presets()->mark().name, "Vocal Plate");
        EXPECT_EQ (b.presets()->mark().changed, c.turn);
        // The saved values win over the preset's own. In the changed case decay must stay at 5.0
        // although the program is Vocal Plate again; loading the preset afresh on restore would
        // lose the user's edit.
        EXPECT_FLOAT_EQ (plain (b, "decay"), c.turn ? 5.0f : table::presets()[vocal].decay);

        // Turning the knob back to the preset's value takes the mark away again.
        setPlain (b, "decay", table::presets()[vocal].decay);
        EXPECT_FALSE (b.presets()->mark().changed);
    }
}

// What the host hears when the program changes: of a program the page loads, that the program
// changed (its values as edits, as from a user); of one it selected itself, neither.
TEST_F (Programs, TheHostHearsOfAProgramChangeOnlyWhenItDidNotMakeIt)
{
    // Counts what a host would be told. A processor can report other changes through
    // audioProcessorChanged too, such as latency, so only calls with programChanged set are
    // counted as program changes.
    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++edits; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programs += d.programChanged ? 1 : 0; }
        int edits = 0, programs = 0;
    };
    // One action and what must follow: the program then current, whether exactly one program
    // change is told, and whether at least one parameter change is heard.
    struct Case { const char* what; std::function<void (lw::ShellProcessor&)> act; int program; bool told, asEdits; };
    const Case cases[] = {
        { "the page loads another", [] (lw::ShellProcessor& p) { p.presets()->message (juce::JSON::parse (R"({"type":"preset","op":"load","name":"Cathedral"})")); }, 7, true, true },
        { "the page loads the current one", [] (lw::ShellProcessor& p) { p.presets()->message (juce::JSON::parse (R"({"type":"preset","op":"load","name":"Drum Plate"})")); }, 20, false, true },
        { "the host selects one", [] (lw::ShellProcessor& p) { p.setCurrentProgram (7); }, 7, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::ShellProcessor p (&lw::makeMurrDescriptor);
        // Every case starts on program 20, Drum Plate, with decay turned to 5.0. Loading Drum
        // Plate again therefore changes no program number but still has an edit to undo, which is
        // why it is heard as edits only.
        p.setCurrentProgram (20);
        setPlain (p, "decay", 5.0f);
        Heard heard;
        // Attached after the set-up, so the program and decay set above are not counted.
        p.addListener (&heard);
        c.act (p);
        // No block is processed between the action and this point, so the counts hold only what
        // the action itself sent. The listener must also go before the end of the scope, where
        // heard is destroyed ahead of the processor.
        p.removeListener (&heard);
        EXPECT_EQ (p.getCurrentProgram(), c.program);
        EXPECT_EQ (heard.programs, c.told ? 1 : 0);
        EXPECT_EQ (heard.edits > 0, c.asEdits);
        // Checked in the host's case too: hearing nothing must not mean that the values were not
        // applied.
        EXPECT_FLOAT_EQ (plain (p, "decay"), table::presets()[(size_t) c.program].decay);
        EXPECT_FALSE (p.presets()->mark().changed);
    }
}

using UserPresets = UserFolder;

juce::var op (const char* json) { return juce::JSON::parse (json); }

// Asks with a fresh revision of -1, as a caller that has seen nothing, so the latest result is
// handed out however often this is called. If there is none, the void var reads as false and as
// empty text, which fails an accepted step on "ok" and a refused one on its error.
juce::var lastResult (lw::PresetBank& bank)
{
    int rev = -1;
    return bank.report (rev, false)["result"];
}

TEST_F (UserPresets, SaveLoadRenameDeleteAndTheirRefusals)
{
    lw::ShellProcessor p (&lw::makeMurrDescriptor);
    auto& bank = *p.presets();
    // A save stores the processor's current settings, so these edits on top of program 5 are what
    // My Plate must hold.
    p.setCurrentProgram (5);
    setPlain (p, "predelay", 61.0f);
    setPlain (p, "flavour", 4.0f);

    struct Step { const char* message; bool ok; const char* error; };
    // The steps build on each other and must stay in this order. My Plate is saved and
    // overwritten; Other is saved, renamed to Second and deleted, which leaves one file. Factory
    // names cannot be saved over even with overwrite, nor renamed or deleted, and a user preset
    // cannot be renamed to one. The last step loads a factory preset, so the later load of My
    // Plate has something to change.
    const Step steps[] = {
        { R"({"type":"preset","op":"save","name":"My Plate"})", true, "" },
        { R"({"type":"preset","op":"save","name":"My Plate"})", false, "exists" },
        { R"({"type":"preset","op":"save","name":"My Plate","overwrite":true})", true, "" },
        { R"({"type":"preset","op":"save","name":"Vocal Plate","overwrite":true})", false, "exists" },
        { R"({"type":"preset","op":"save","name":" / .. "})", false, "bad name" },
        { R"({"type":"preset","op":"save","name":"Other"})", true, "" },
        { R"({"type":"preset","op":"rename","name":"Other","to":"My Plate"})", false, "exists" },
        { R"({"type":"preset","op":"rename","name":"Vocal Plate","to":"Mine"})", false, "not found" },
        { R"({"type":"preset","op":"rename","name":"Other","to":"Cathedral"})", false, "exists" },
        { R"({"type":"preset","op":"rename","name":"Other","to":"Second"})", true, "" },
        { R"({"type":"preset","op":"delete","name":"Cathedral"})", false, "not found" },
        { R"({"type":"preset","op":"delete","name":"Nothing"})", false, "not found" },
        { R"({"type":"preset","op":"delete","name":"Second"})", true, "" },
        { R"({"type":"preset","op":"load","name":"Nothing","user":true})", false, "not found" },
        { R"({"type":"preset","op":"load","name":"Cathedral","user":false})", true, "" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.message);
        bank.message (op (s.message));
        const auto r = lastResult (bank);
        EXPECT_EQ ((bool) r["ok"], s.ok);
        EXPECT_EQ (r["error"].toString(), s.error);
    }
    EXPECT_TRUE (presets().getChildFile ("My Plate.preset").existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("Other.preset").exists());
    EXPECT_FALSE (presets().getChildFile ("Second.preset").exists());
    // Nothing is left behind by the writes.
    EXPECT_EQ (presets().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted again with hidden files included, so a temporary file whose name starts with a dot
    // would show up here.
    EXPECT_EQ (presets().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // The file is the factory format, readable by eye, and loads back into every setting it holds.
    const auto text = presets().getChildFile ("My Plate.preset").loadFileAsString();
    // The group comes from the flavour at the time of saving, 4 for Plate, and not from the
    // program the edits started on.
    EXPECT_TRUE (text.contains ("<LWPRESET plugin=\"Fenwild Murr\" name=\"My Plate\" group=\"Plate\">")) << text;
    // The closing quote is left out, so the number may be written with or without decimals.
    EXPECT_TRUE (text.contains ("<VALUE id=\"predelay\" value=\"61")) << text;
    EXPECT_FALSE (text.contains ("\"mix\""));
    EXPECT_EQ (plain (p, "flavour"), 1.0f); // the Cathedral, a Hall, was loaded last
    bank.message (op (R"({"type":"preset","op":"load","name":"My Plate","user":true})"));
    EXPECT_TRUE ((bool) lastResult (bank)["ok"]);
    EXPECT_FLOAT_EQ (plain (p, "predelay"), 61.0f);
    EXPECT_EQ (plain (p, "flavour"), 4.0f);
    EXPECT_EQ (bank.mark().name, "My Plate");
    EXPECT_TRUE (bank.mark().user);
    EXPECT_FALSE (bank.mark().changed);
}

TEST (PresetNames, AreCutToAFileNameOfTheirOwn)
{
    // Characters that mean something in a path become spaces, runs of white space shrink to one,
    // and spaces and dots at the front go. "../../etc/passwd" thus loses both dot pairs and keeps
    // "etc passwd", which cannot lead out of the folder. Accented letters and dashes are kept.
    const std::pair<const char*, const char*> cases[] = {
        { "Vocal Plate", "Vocal Plate" },
        { "  Big   Room  ", "Big Room" },
        { "../../etc/passwd", "etc passwd" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j" },
        { ".hidden", "hidden" },
        { "..", "" },
        { "", "" },
        { "\t\n\r", "" },
        { "Caf\xc3\xa9 \xe2\x80\x94 Nacht", "Caf\xc3\xa9 \xe2\x80\x94 Nacht" },
        { "line\nbreak", "line break" },
    };
    // The literals hold raw UTF-8 bytes, so both sides need fromUTF8; the plain String constructor
    // is meant for ASCII.
    for (const auto& [given, kept] : cases)
        EXPECT_EQ (lw::sanitisePresetName (juce::String::fromUTF8 (given)), juce::String::fromUTF8 (kept)) << given;

    // 600 characters without a space, so the cut lands exactly on the limit and no trimming at the
    // end shortens it further.
    const auto longName = lw::sanitisePresetName (juce::String::repeatedString ("ab", 300));
    EXPECT_EQ (longName.length(), lw::maxPresetNameLength);
}

// What a folder may hold besides good presets: each is listed, as unreadable, and none of them
// stops or blocks the list (a pipe would block a reader that opened it).
TEST_F (UserPresets, DamagedForeignHugeAndHostileFilesAreListedAsUnreadable)
{
    lw::ShellProcessor p (&lw::makeMurrDescriptor);
    ASSERT_TRUE (presets().createDirectory());
    // A real save gives one readable file to compare with, and its text is reused below under a
    // bad file name.
    p.presets()->message (op (R"({"type":"preset","op":"save","name":"Good"})"));

    presets().getChildFile ("Damaged.preset").replaceWithText ("<LWPRESET plugin=\"Fenwild Murr\"><VALUE id=");
    presets().getChildFile ("Foreign.preset").replaceWithText ("<LWPRESET plugin=\"Another\" name=\"x\"><VALUE id=\"decay\" value=\"1\"/></LWPRESET>");
    presets().getChildFile ("Empty.preset").replaceWithText ("");
    presets().getChildFile ("Nothing known.preset").replaceWithText ("<LWPRESET plugin=\"Fenwild Murr\"><VALUE id=\"volume\" value=\"1\"/></LWPRESET>");
    presets().getChildFile ("Not a number.preset").replaceWithText ("<LWPRESET plugin=\"Fenwild Murr\"><VALUE id=\"decay\" value=\"nan\"/></LWPRESET>");
    // Well formed and made of a known setting, so only its bulk can make it unreadable: 4000
    // elements of 29 characters, about 116 kB.
    juce::String huge = "<LWPRESET plugin=\"Fenwild Murr\">";
    huge << juce::String::repeatedString ("<VALUE id=\"decay\" value=\"1\"/>", 4000) << "</LWPRESET>";
    presets().getChildFile ("Huge.preset").replaceWithText (huge);
    ASSERT_EQ (::mkfifo (presets().getChildFile ("Pipe.preset").getFullPathName().toRawUTF8(), 0600), 0);
    // Reading /dev/zero never reaches an end, so a reader that went on to the end of the file
    // would not return.
    ASSERT_EQ (::symlink ("/dev/zero", presets().getChildFile ("Zero.preset").getFullPathName().toRawUTF8()), 0);
    // The content is that of the good preset, so only the line break in the name is at fault; the
    // list shows it as a question mark.
    presets().getChildFile ("Line\nbreak.preset").replaceWithText (presets().getChildFile ("Good.preset").loadFileAsString());
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end.
    presets().getChildFile ("Binary.preset").replaceWithData ("\xff\xfe<\x00L\x00", 6);

    int rev = -1;
    const auto report = p.presets()->report (rev, true);
    std::map<juce::String, bool> listed;
    // The list holds the factory presets as well, so only the user's entries are kept.
    for (const auto& e : *report["list"].getArray())
        if ((bool) e["user"])
            listed[e["name"].toString()] = (bool) e["readable"];

    const std::map<juce::String, bool> want {
        { "Good", true }, { "Damaged", false }, { "Foreign", false }, { "Empty", false }, { "Nothing known", false },
        { "Not a number", false }, { "Huge", false }, { "Pipe", false }, { "Zero", false }, { "Line?break", false },
        { "Binary", false },
    };
    // Comparing whole maps also catches a file that is missing from the list or one that should
    // not be there.
    EXPECT_EQ (listed, want);

    // These files exist, so the answer is "unreadable" and not the "not found" given for a name
    // without a file. The load has to return for the pipe and the endless device too.
    for (const auto* name : { "Damaged", "Pipe", "Zero", "Huge" })
    {
        p.presets()->message (juce::JSON::parse (juce::String (R"({"type":"preset","op":"load","user":true,"name":")") + name + "\"}"));
        EXPECT_EQ (lastResult (*p.presets())["error"].toString(), "unreadable") << name;
    }
}

// The page is told about presets in the first snapshot after "ready" and then only when something
// changed: an operation (with its result, once), or the changed mark.
TEST_F (UserPresets, ThePageHearsOfPresetsOnlyWhenTheyChange)
{
    lw::ShellProcessor p (&lw::makeMurrDescriptor);
    std::vector<juce::var> sent;
    // The first callback collects the snapshots meant for the page. It holds a reference to sent,
    // which is declared earlier and so outlives the bridge.
    lw::FaceBridge bridge (p, { [&] (const juce::var& s) { sent.push_back (s); }, [] { return 1.0; },
                                [] (int, int) {}, [] { return 1.0; } });
    // Picks the presets part of snapshot i, void when that snapshot has none. at() throws if fewer
    // snapshots were sent, so a missing one fails the test.
    auto presetsIn = [&] (size_t i) { return sent.at (i)["x"]["presets"]; };

    // "ready" is answered with a snapshot at once. The later events send nothing themselves, so
    // from here on each pushState call adds one snapshot and the indices count those calls.
    bridge.handleEvent (juce::JSON::parse (R"({"t":"ready"})"));
    ASSERT_EQ (sent.size(), 1u);
    const auto first = presetsIn (0);
    ASSERT_TRUE (first.isObject());
    EXPECT_EQ (first["current"].toString(), "Default Hall");
    EXPECT_FALSE ((bool) first["changed"]);
    EXPECT_EQ (first["list"].size(), (int) table::presets().size());
    EXPECT_TRUE (first["result"].isVoid());

    bridge.pushState (false);
    EXPECT_TRUE (presetsIn (1).isVoid());

    bridge.handleEvent (juce::JSON::parse (R"({"t":"msg","v":{"type":"preset","op":"load","name":"Drum Room","user":false}})"));
    bridge.pushState (false);
    EXPECT_EQ (presetsIn (2)["current"].toString(), "Drum Room");
    EXPECT_TRUE ((bool) presetsIn (2)["result"]["ok"]);
    // The revision must grow with the operation, as it is how newer preset news is told from
    // older.
    EXPECT_GT ((int) presetsIn (2)["rev"], (int) first["rev"]);
    bridge.pushState (false);
    EXPECT_TRUE (presetsIn (3).isVoid());

    bridge.handleEvent (juce::JSON::parse (R"({"t":"set","id":"size","v":80})"));
    bridge.pushState (false);
    EXPECT_TRUE ((bool) presetsIn (4)["changed"]);
    // The load's result went out with snapshot 2 and must not be repeated when only the changed
    // mark is news.
    EXPECT_TRUE (presetsIn (4)["result"].isVoid());

    // Malformed preset messages change nothing and are not answered.
    for (const auto* bad : { R"({"t":"msg","v":{"type":"preset"}})", R"({"t":"msg","v":{"type":"preset","op":"explode"}})",
                             R"({"t":"msg","v":"preset"})" })
        bridge.handleEvent (juce::JSON::parse (bad));
    // One push after all three bad messages (no op, an unknown op, text in place of an object): a
    // change or an answer from any of them would appear in this snapshot.
    bridge.pushState (false);
    EXPECT_TRUE (presetsIn (5).isVoid());
}

} // namespace
