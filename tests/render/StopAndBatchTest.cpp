// fenwild-render stopped by a signal halfway, and rendering a batch into a folder.

#include "RenderToolRun.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace lw::rendertest;

class RenderStop : public TempFolder
{
};

/** The tool's hidden unfinished file beside `target`, once it has something in it. */
juce::File unfinishedBeside (const juce::File& target)
{
    for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().startsWith ("." + target.getFileNameWithoutExtension()) && f.getSize() > 0)
            return f;
    return {};
}

/** Starts the tool with its standard error going to `log`; the process id, or -1. */
pid_t spawnTool (const juce::StringArray& args, const juce::File& log)
{
    std::vector<std::string> storage { LW_RENDER_TOOL };
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 2, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn (&pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Waits, as long as a loaded machine may need, for something to hold. */
template <typename Condition>
bool waitFor (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

TEST_F (RenderStop, ASignalRemovesTheUnfinishedFileKeepsTheOldOneAndSetsTheExitStatus)
{
    struct Case { int signal; int status; };
    for (const auto c : { Case { SIGINT, 130 }, Case { SIGTERM, 143 }, Case { SIGHUP, 129 } })
    {
        SCOPED_TRACE (strsignal (c.signal));
        const auto out = dir.getChildFile ("out");
        out.deleteRecursively();
        out.createDirectory();
        const auto target = out.getChildFile ("ir.wav");
        target.replaceWithText ("an earlier render");

        // An hour at a low rate: long enough to be caught halfway, small enough for any disk.
        const auto pid = spawnTool ({ "--impulse", "--rate", "8000", "--length", "3600", target.getFullPathName() },
                                    dir.getChildFile ("stderr.txt"));
        ASSERT_GT (pid, 0);

        ASSERT_TRUE (waitFor ([&] { return unfinishedBeside (target) != juce::File(); })) << "the render never began writing";

        ::kill (pid, c.signal);
        int status = 0;
        ASSERT_EQ (::waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal instead of stopping";
        EXPECT_EQ (WEXITSTATUS (status), c.status) << dir.getChildFile ("stderr.txt").loadFileAsString();
        EXPECT_EQ (names (out), "ir.wav");
        EXPECT_EQ (target.loadFileAsString(), "an earlier render");
    }
}

TEST_F (RenderStop, ABatchPassesASignalOnToItsRendersAndLeavesNoUnfinishedFile)
{
    // Two inputs of twenty minutes at a low rate, rendered side by side.
    const double rate = 8000.0;
    const auto in = tone (1, (int) (20 * 60 * rate), rate);
    writeWav (dir.getChildFile ("one.wav"), in, rate, 16);
    writeWav (dir.getChildFile ("two.wav"), in, rate, 16);
    const auto out = dir.getChildFile ("out");

    const auto pid = spawnTool ({ "--jobs", "2", path ("one.wav"), path ("two.wav"), "--out-dir", out.getFullPathName() },
                                dir.getChildFile ("stderr.txt"));
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (waitFor ([&] { return unfinishedBeside (out.getChildFile ("one.wav")) != juce::File()
                                    && unfinishedBeside (out.getChildFile ("two.wav")) != juce::File(); }))
        << "the renders never began writing";

    ::kill (pid, SIGTERM); // to the batch alone, as a service manager or a timeout sends it
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    const auto said = dir.getChildFile ("stderr.txt").loadFileAsString();
    ASSERT_TRUE (WIFEXITED (status)) << said;
    EXPECT_EQ (WEXITSTATUS (status), 143) << said;
    EXPECT_TRUE (said.contains ("0 of 2 files rendered, 2 stopped halfway, 0 not started")) << said;
    EXPECT_EQ (names (out), "") << said;
}

TEST_F (RenderStop, ARenderTheDiskHasNoRoomForIsRefusedBeforeItStarts)
{
    // A 1 MB file system of the test's own, in a mount namespace of its own.
    if (std::system ("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    dir.getChildFile ("small").createDirectory();
    const auto script = "mount -t tmpfs -o size=1m none '" + path ("small") + "' && echo kept > '" + path ("small/ir.wav") + "' && '"
                      + LW_RENDER_TOOL + "' --impulse --length 60 '" + path ("small/ir.wav") + "'; echo \"exit $?\"; ls -A '"
                      + path ("small") + "'; cat '" + path ("small/ir.wav") + "'";
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "unshare", "-rm", "sh", "-c", script }));
    const auto said = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_TRUE (said.contains ("the render needs 17 MB but only 1.0 MB are free there")) << said;
    EXPECT_TRUE (said.contains ("exit 1\nir.wav\nkept\n")) << said;
}

class RenderBatch : public TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        in = dir.getChildFile ("in");
        in.getChildFile ("sub").createDirectory();
        writeWav (in.getChildFile ("a.wav"), tone (2, 4800, 48000.0), 48000.0, 16);
        writeWav (in.getChildFile ("sub/c.wav"), tone (1, 2400, 44100.0), 44100.0, 24);
        // An AIFF input, made by the tool itself from a WAV one.
        writeWav (dir.getChildFile ("b-source.wav"), tone (2, 3000, 96000.0), 96000.0, 24);
        ASSERT_EQ (runTool ({ "--bypass", "on", "--no-tail", path ("b-source.wav"), in.getChildFile ("b.aiff").getFullPathName() }).code, 0);
        in.getChildFile ("bad.wav").replaceWithText ("not audio at all\n");
        in.getChildFile ("notes.txt").replaceWithText ("not an audio file's name, so not an input\n");
    }

    lw::rendertest::Run batch (juce::StringArray extra)
    {
        juce::StringArray args { "--decay", "1", "--jobs", "3", "--recursive", in.getFullPathName(), "--out-dir", path ("out") };
        args.addArray (extra);
        return runTool (args);
    }

    juce::File in;
};

TEST_F (RenderBatch, RendersEveryFileUnderItsOwnNameAndReportsTheBadOne)
{
    const auto run = batch ({});
    EXPECT_EQ (run.code, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("3 of 4 files rendered, 1 failed")) << run.output;
    EXPECT_TRUE (run.output.contains ("failed: " + in.getChildFile ("bad.wav").getFullPathName() + ": ")) << run.output;
    EXPECT_TRUE (run.output.contains ("not an audio file")) << run.output;
    // Its speed, or, for a batch this small, that it took less than can be timed.
    EXPECT_TRUE (run.output.contains ("x real time") || run.output.contains ("in <0.1 s (")) << run.output;
    // The failed input is named once, not again by the message of the render that failed.
    const auto bad = in.getChildFile ("bad.wav").getFullPathName();
    EXPECT_EQ (run.output.indexOf (bad), run.output.lastIndexOf (bad)) << run.output;
    const auto out = dir.getChildFile ("out");
    EXPECT_EQ (names (out, true), "a.wav,b.aiff,sub,sub/c.wav");

    // Each is what the tool makes of that file alone, with the same settings.
    for (const char* name : { "a.wav", "b.aiff", "sub/c.wav" })
    {
        SCOPED_TRACE (name);
        const auto single = dir.getChildFile (juce::String ("single-") + juce::File::createLegalFileName (name));
        ASSERT_EQ (runTool ({ "--decay", "1", in.getChildFile (name).getFullPathName(), single.getFullPathName() }).code, 0);
        // By the samples and their format: the headers around them are the writer's business.
        const auto a = readAudio (out.getChildFile (name)), b = readAudio (single);
        EXPECT_EQ (a.format, b.format);
        EXPECT_EQ (a.bits, b.bits);
        EXPECT_EQ (a.rate, b.rate);
        ASSERT_EQ (a.channels, 2);
        ASSERT_EQ (b.channels, 2);
        ASSERT_GT (a.samples.getNumSamples(), 1000);
        ASSERT_EQ (a.samples.getNumSamples(), b.samples.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (a.samples.getReadPointer (ch), b.samples.getReadPointer (ch),
                                    sizeof (float) * (size_t) a.samples.getNumSamples()), 0);
    }
}

TEST_F (RenderBatch, NeverWritesOverAnInputNorOverAnOldRenderUnlessAsked)
{
    ASSERT_EQ (batch ({}).code, 1);
    const auto out = dir.getChildFile ("out");
    out.getChildFile ("a.wav").replaceWithText ("an older render");

    // Renders already there are skipped, which is no failure; the bad input still fails.
    auto again = batch ({});
    EXPECT_EQ (again.code, 1) << again.output;
    EXPECT_TRUE (again.output.contains ("0 of 4 files rendered, 3 skipped, 1 failed")) << again.output;
    EXPECT_TRUE (again.output.contains ("skipped: " + out.getChildFile ("a.wav").getFullPathName()
                                        + " exists already (give --overwrite to replace it)")) << again.output;
    EXPECT_EQ (out.getChildFile ("a.wav").loadFileAsString(), "an older render");
    in.getChildFile ("bad.wav").moveFileTo (dir.getChildFile ("bad.wav"));
    again = batch ({});
    EXPECT_EQ (again.code, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("0 of 3 files rendered, 3 skipped, in ")) << again.output;
    dir.getChildFile ("bad.wav").moveFileTo (in.getChildFile ("bad.wav"));

    again = batch ({ "--overwrite" });
    EXPECT_TRUE (again.output.contains ("3 of 4 files rendered, 1 failed")) << again.output;
    EXPECT_EQ (readAudio (out.getChildFile ("a.wav")).channels, 2);

    // Into the inputs' own folder: every render would land on its input.
    juce::MemoryBlock before;
    in.getChildFile ("a.wav").loadFileAsData (before);
    const auto inPlace = runTool ({ "--recursive", "--overwrite", in.getFullPathName(), "--out-dir", in.getFullPathName() });
    EXPECT_EQ (inPlace.code, 1) << inPlace.output;
    EXPECT_TRUE (inPlace.output.contains ("0 of 4 files rendered")) << inPlace.output;
    EXPECT_TRUE (inPlace.output.contains ("would be written over an input")) << inPlace.output;
    juce::MemoryBlock after;
    in.getChildFile ("a.wav").loadFileAsData (after);
    EXPECT_TRUE (before == after);

    // Into a folder inside the inputs' one: its renders are never taken as inputs next time.
    for (int run = 0; run < 2; ++run)
    {
        const auto inside = runTool ({ "--recursive", "--overwrite", in.getFullPathName(), "--out-dir", in.getChildFile ("hall").getFullPathName() });
        EXPECT_TRUE (inside.output.contains ("3 of 4 files rendered, 1 failed")) << inside.output;
    }
    EXPECT_EQ (names (in.getChildFile ("hall"), true), "a.wav,b.aiff,sub,sub/c.wav");
}

TEST_F (RenderBatch, InputsThatCannotMakeARenderAreNamed)
{
    dir.getChildFile ("other").createDirectory();
    writeWav (dir.getChildFile ("other/a.wav"), tone (1, 480, 48000.0), 48000.0, 16);
    writeWav (dir.getChildFile ("raw.pcm"), tone (1, 480, 48000.0), 48000.0, 16);

    struct Case { juce::StringArray inputs; const char* says; };
    const Case cases[] = {
        { { in.getFullPathName() }, "is a folder; give --recursive" },
        { { in.getChildFile ("a.wav").getFullPathName(), path ("other/a.wav") }, "would have the same name as that of " },
        { { in.getChildFile ("notes.txt").getFullPathName() }, "not an audio file" },
        { { path ("missing.wav") }, "no such file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputs.joinIntoString (" "));
        auto args = c.inputs;
        args.addArray ({ "--out-dir", path ("out") });
        const auto run = runTool (args);
        EXPECT_EQ (run.code, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        dir.getChildFile ("out").deleteRecursively();
    }

    // A file is read for what it holds, whatever its name; a render in a format the tool does
    // not write is a WAV file of the input's name.
    const auto run = runTool ({ path ("raw.pcm"), "--out-dir", path ("out") });
    EXPECT_EQ (run.code, 0) << run.output;
    EXPECT_EQ (readAudio (dir.getChildFile ("out/raw.wav")).channels, 2);
}

} // namespace
