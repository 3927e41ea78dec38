// The standalone program as a user runs it, on a virtual display: first start without a
// settings file, saving a state file and loading it back through the program's own menu, and
// starting again after quitting. The file chooser is answered by a stand-in "zenity" that
// prints the path the test chose; HOME is a throw-away folder, so no user file is touched.

#include "LwShellProcessor.h"
#include "RunCommand.h"
#include "Screenshot.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

void createWindowManagerAtoms();

namespace
{

const juce::String windowTitle = "Fenwild Murr Kest";

constexpr auto run = lw::test::standardOutputOf;   // a desktop tool's answer

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

template <typename Pred>
bool waitFor (Pred pred, int ms = 15000)
{
    for (int waited = 0; ! pred(); waited += 50)
    {
        if (waited > ms)
            return false;
        sleepMs (50);
    }
    return true;
}

// Driving another program's window on a busy machine can lose a click or a key press: repeat
// an action (one that does no harm when done twice) until its effect shows.
template <typename Action, typename Done>
bool repeatUntil (Action act, Done done, int attempts = 3, int ms = 10000)
{
    for (int i = 0; i < attempts; ++i)
    {
        act();
        if (waitFor (done, ms))
            return true;
    }
    return false;
}

struct Values
{
    std::vector<float> params;
    juce::String ui;
};

// What a saved state holds, read back through a fresh processor.
Values decode (const juce::MemoryBlock& state)
{
    lw::ShellProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    return { p.snapshotValues(), p.getUiText() };
}

Values decodeFile (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return decode (data);
}

void expectSame (const Values& a, const Values& b, const char* what)
{
    SCOPED_TRACE (what);
    ASSERT_EQ (a.params.size(), b.params.size());
    for (size_t i = 0; i < a.params.size(); ++i)
        EXPECT_FLOAT_EQ (a.params[i], b.params[i]) << "parameter " << i;
    EXPECT_EQ (a.ui, b.ui);
}

class StandaloneProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File (lw::test::makeTempFolder ("standalone-home"));
        ASSERT_TRUE (home.isDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        // The program's file chooser runs "zenity" when it is on the path.
        auto bin = home.getChildFile ("bin");
        bin.createDirectory();
        answer = home.getChildFile ("answer");
        auto zenity = bin.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\necho \"$*\" >> '" + chooserLog().getFullPathName() + "'\n"
                               "cat '" + answer.getFullPathName() + "'\n",
                                false, false, "\n");
        zenity.setExecutePermission (true);
        const auto path = juce::String (std::getenv ("PATH"));
        ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

        // The program's windows need the atoms a window manager would make.
        createWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        if (program.isRunning())
            program.kill();
        gui.reset();
        home.deleteRecursively();
    }

    juce::File chooserLog() const { return home.getChildFile ("chooser.log"); }

    juce::File settingsFile() const { return home.getChildFile (".config/Fenwild Murr Kest.settings"); }

    std::unique_ptr<juce::PropertiesFile> readSettings() const
    {
        return std::make_unique<juce::PropertiesFile> (settingsFile(), juce::PropertiesFile::Options());
    }

    void start (int streams = 0)
    {
        ASSERT_TRUE (program.start (juce::StringArray { LW_STANDALONE_EXE }, streams));
        ASSERT_TRUE (waitFor ([this] {
            window = run ({ "xdotool", "search", "--name", "^" + windowTitle + "$" }).upToFirstOccurrenceOf ("\n", false, false);
            return window.isNotEmpty() && window.containsOnly ("0123456789");
        })) << "the program's window did not appear";
        sleepMs (1500);   // let the window and its editor settle
    }

    void click (int x, int y)
    {
        run ({ "xdotool", "mousemove", "--window", window, juce::String (x), juce::String (y), "click", "1" });
    }

    int windowWidth()
    {
        const auto geometry = run ({ "xdotool", "getwindowgeometry", "--shell", window });
        for (auto line : juce::StringArray::fromLines (geometry))
            if (line.startsWith ("WIDTH="))
                return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return 0;
    }

    // The program's pop-up menus are windows of their own, named "menu".
    static bool menuIsOpen()
    {
        return run ({ "xdotool", "search", "--onlyvisible", "--name", "^menu$" }).isNotEmpty();
    }

    // The Options menu: 1 audio settings, 2 save, 3 load, 4 reset. It opens with its first item
    // highlighted; the arrow keys skip the separators. On a busy machine the menu can take a
    // while to show, or a key can be lost: each step waits for its effect rather than for a
    // fixed time, and a menu left open is closed, so that a second try starts clean.
    void chooseFromOptions (int item)
    {
        if (! repeatUntil ([this] { click (30, 14); }, [] { return menuIsOpen(); }, 3, 5000))
            return;
        sleepMs (300);   // the menu takes the keyboard once it shows
        juce::StringArray keys { "xdotool", "key" };
        for (int i = 1; i < item; ++i)
            keys.add ("Down");
        keys.add ("Return");
        run (keys);
        if (! waitFor ([] { return ! menuIsOpen(); }, 10000))
        {
            run ({ "xdotool", "key", "Escape" });
            waitFor ([] { return ! menuIsOpen(); }, 5000);
        }
        sleepMs (500);
    }

    juce::File saveStateAs (const char* name)
    {
        auto file = home.getChildFile (name);
        answer.replaceWithText (file.getFullPathName(), false, false, "\n");
        EXPECT_TRUE (repeatUntil ([&] { chooseFromOptions (2); }, [&] { return file.getSize() > 8; }))
            << "no state file " << name << "; the file chooser was asked:\n" << chooserLog().loadFileAsString();
        sleepMs (200);
        return file;
    }

    void loadState (const juce::File& file)
    {
        answer.replaceWithText (file.getFullPathName(), false, false, "\n");
        const auto asked = chooserLog().loadFileAsString().length();
        EXPECT_TRUE (repeatUntil ([&] { chooseFromOptions (3); },
                                  [&] { return chooserLog().loadFileAsString().length() > asked; }))
            << "the program never asked for a file to load";
        sleepMs (1000);
    }

    void resetToDefaults()
    {
        chooseFromOptions (4);
        sleepMs (1500);   // the plug-in and its editor are made again
    }

    void quit()
    {
        // The close button at the right end of the program's own title bar.
        EXPECT_TRUE (repeatUntil ([this] { click (windowWidth() - 21, 14); },
                                  [this] { return ! program.isRunning(); }))
            << "the program did not quit";
        if (program.isRunning())
            program.kill();
    }

    // The banner that says no audio device is open is drawn in a colour nothing else uses.
    static int bannerPixels (const char* shot)
    {
        const auto image = lw::test::screenshot (shot);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getARGB() == 0xffb4452f ? 1 : 0;
        return count;
    }

    juce::File home, answer;
    juce::String window;
    juce::ChildProcess program;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

} // namespace

TEST_F (StandaloneProgram, KeepsItsStateBetweenRuns)
{
    const Values defaults = [] { lw::ShellProcessor p; return Values { p.snapshotValues(), p.getUiText() }; }();

    // First start: no settings file. Quitting writes one with the input muted and the defaults.
    ASSERT_FALSE (settingsFile().exists());
    start();
    quit();
    ASSERT_TRUE (settingsFile().existsAsFile());
    {
        auto settings = readSettings();
        EXPECT_TRUE (settings->containsKey ("shouldMuteInput"));
        EXPECT_TRUE (settings->getBoolValue ("shouldMuteInput", false));
        EXPECT_TRUE (settings->containsKey ("windowX"));
        juce::MemoryBlock state;
        ASSERT_TRUE (state.fromBase64Encoding (settings->getValue ("filterState")));
        expectSame (decode (state), defaults, "state after the first run");
    }

    // As if the user had moved every control in an earlier run.
    juce::MemoryBlock moved;
    {
        lw::ShellProcessor p;
        int i = 0;
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (i++ % 2 == 0 ? 0.8f : 0.15f);
        p.setUiText ("{\"size\":1.25}");
        p.getStateInformation (moved);
        auto settings = readSettings();
        settings->setValue ("filterState", moved.toBase64Encoding());
        settings->save();
    }
    const auto movedValues = decode (moved);
    ASSERT_NE (movedValues.params, defaults.params);

    // Second run: save, reset to the defaults, load the file back, save again.
    start();
    const auto saved = saveStateAs ("moved.state");
    resetToDefaults();
    auto afterReset = saveStateAs ("reset.state");
    if (decodeFile (afterReset).params != defaults.params)
    {
        // The menu lost the reset: ask once more (resetting twice does no harm).
        resetToDefaults();
        afterReset = saveStateAs ("reset-again.state");
    }
    loadState (saved);
    const auto reloaded = saveStateAs ("reloaded.state");
    quit();

    expectSame (decodeFile (saved), movedValues, "state restored at start");
    expectSame (decodeFile (afterReset), defaults, "state after reset");
    expectSame (decodeFile (reloaded), movedValues, "state loaded from the file");
    EXPECT_EQ (readSettings()->getValue ("lastStateFile"), reloaded.getFullPathName());

    // Third run: the last values come back from the settings file.
    start();
    const auto third = saveStateAs ("third.state");
    quit();
    expectSame (decodeFile (third), movedValues, "state after starting again");
    EXPECT_TRUE (readSettings()->getBoolValue ("shouldMuteInput", false));
}

// With a JACK server running, the program plays through JACK when its settings say so: its
// client and ports show up on the server. The server is JACK's dummy back end under a name of
// this test's own, so no real audio device and no other JACK user is touched.
TEST_F (StandaloneProgram, PlaysThroughJackWhenAServerRuns)
{
    if (run ({ "sh", "-c", "command -v jackd && command -v jack_lsp" }).isEmpty())
        GTEST_SKIP() << "JACK's server and tools are not installed";

    const auto server = "lw-standalone-" + juce::String (::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    juce::ChildProcess jackd;
    ASSERT_TRUE (jackd.start (juce::StringArray { "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512" }, 0));
    const auto ports = [] { return run ({ "jack_lsp" }); };
    ASSERT_TRUE (waitFor ([&] { return ports().contains ("system:playback_1"); })) << "the JACK server did not start";

    {
        auto settings = readSettings();
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        settings->setValue ("audioSetup", &setup);
        settings->save();
    }

    start();
    const bool joined = waitFor ([&] { return ports().contains (windowTitle + ":"); });
    const auto seen = ports();
    EXPECT_EQ (bannerPixels ("standalone-jack.png"), 0) << "a device is open, yet the window says none is";
    quit();
    // Asked to stop, the server takes its shared memory away; killed, it leaves it behind, and
    // enough of those left behind keep any later server from starting.
    run ({ "pkill", "-TERM", "-f", "jackd --no-realtime -n " + server + " " });
    if (! jackd.waitForProcessToFinish (5000))
        jackd.kill();
    ::unsetenv ("JACK_DEFAULT_SERVER");

    EXPECT_TRUE (joined) << "the program's JACK client never showed on the server; its ports:\n" << seen;
    EXPECT_EQ (readSettings()->getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "JACK");
}

// At the command line: what it answers without a window, and that it will not start one where
// there is no display (the framework would crash on it).
TEST_F (StandaloneProgram, AnswersTheCommandLineWithoutAWindow)
{
    struct Case { juce::StringArray command; int code; juce::String says; };
    const juce::String noDisplay = "no display: run it in a desktop session or set DISPLAY";
    const Case cases[] = {
        { { LW_STANDALONE_EXE, "--version" }, 0, juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString },
        { { LW_STANDALONE_EXE, "--help" }, 0, "Usage: " },
        { { LW_STANDALONE_EXE, "--warmth" }, 2, "unknown option --warmth" },
        { { "env", "-u", "DISPLAY", LW_STANDALONE_EXE }, 1, noDisplay },
        { { "env", "DISPLAY=:987", LW_STANDALONE_EXE }, 1, noDisplay },   // a display nobody serves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.joinIntoString (" "));
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (c.command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto said = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (10000)) << "it did not end by itself";
        EXPECT_EQ ((int) child.getExitCode(), c.code) << said;
        EXPECT_TRUE (said.contains (c.says)) << said;
    }
    EXPECT_FALSE (settingsFile().exists()) << "nothing was started, so nothing is written";
}

// A session's logout (SIGTERM) and Ctrl-C (SIGINT) quit it as its close button does: the
// plug-in's state and the device setup are written to the settings file.
TEST_F (StandaloneProgram, SavesItsSettingsWhenAskedToStopBySignal)
{
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        settingsFile().deleteFile();
        start();
        const int pid = run ({ "xdotool", "getwindowpid", window }).trim().getIntValue();
        ASSERT_GT (pid, 0);
        ASSERT_EQ (::kill (pid, signal), 0);
        EXPECT_TRUE (program.waitForProcessToFinish (15000)) << "it did not quit";
        if (program.isRunning())
            program.kill();
        EXPECT_EQ (program.getExitCode(), 0u);
        ASSERT_TRUE (settingsFile().existsAsFile()) << "nothing was saved";
        auto settings = readSettings();
        EXPECT_TRUE (settings->containsKey ("filterState"));
        EXPECT_TRUE (settings->containsKey ("audioSetup"));
        EXPECT_TRUE (settings->containsKey ("windowX"));
    }
}

// Where no audio device can be opened, the window says so and what to do, rather than leaving
// an empty device list to be found in its settings.
TEST_F (StandaloneProgram, SaysWhenNoAudioDeviceIsOpen)
{
    if (juce::File ("/proc/asound/cards").loadFileAsString().containsNonWhitespaceChars()
        && ! juce::File ("/proc/asound/cards").loadFileAsString().contains ("no soundcards"))
        GTEST_SKIP() << "this machine has a sound card";
    // A JACK server of a name nobody runs: the program finds none.
    ::setenv ("JACK_DEFAULT_SERVER", ("lw-nobody-" + juce::String (::getpid())).toRawUTF8(), 1);
    start (juce::ChildProcess::wantStdErr);
    const int shown = bannerPixels ("standalone-no-audio.png");
    quit();
    ::unsetenv ("JACK_DEFAULT_SERVER");
    EXPECT_GT (shown, 20000) << "the window does not say that no audio device is open";
    // The window says it; JACK's library does not repeat it on standard error.
    const auto said = program.readAllProcessOutput();
    EXPECT_FALSE (said.containsIgnoreCase ("jack")) << said;
}
