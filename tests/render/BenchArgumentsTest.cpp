// fenwild-bench names the argument it cannot take, before it measures anything.

#include "RenderToolRun.h"

namespace
{

TEST (BenchArguments, AWrongArgumentIsNamedWithWhatItWants)
{
    struct Case { juce::StringArray args; const char* says; };
    const Case cases[] = {
        { { "--seconds", "abc" }, "--seconds wants more than 0 and at most 3600, not \"abc\"" },
        { { "--seconds", "0" }, "--seconds wants more than 0 and at most 3600, not \"0\"" },
        { { "--repeats", "2.5" }, "--repeats wants a whole number from 1 to 100, not \"2.5\"" },
        { { "--block", "9000" }, "--block wants a whole number from 1 to 8192, not \"9000\"" },
        { { "--rate", "100" }, "--rate wants 8000 to 768000, not \"100\"" },
        { { "--seconds", "1", "--block" }, "--block needs a value" },
        { { "--frobnicate", "3" }, "unknown option --frobnicate" },
        { { "--in-process", "--module" }, "--module needs a value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::StringArray command { LW_BENCH_TOOL };
        command.addArray (c.args);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command));
        const auto said = child.readAllProcessOutput();
        child.waitForProcessToFinish (30000);
        EXPECT_EQ (child.getExitCode(), 2u) << said;
        EXPECT_TRUE (said.contains (c.says)) << said;
        EXPECT_FALSE (said.contains ("measured:")) << "it measured anyway";
    }
}

} // namespace
