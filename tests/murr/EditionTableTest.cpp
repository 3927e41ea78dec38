// Each edition's parameters are written once, in C++. The full edition's page table is made from
// that table by a tool (and embedded); the copy committed beside its page must be the same text.
// The small edition's page keeps its own list, which must say what its descriptor says.

#include "MurrEdition.h"
#include "Plugin.h"

#include "LwParameterLayout.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{

juce::String embedded (const lw::ShellDescriptor& d, const char* file)
{
    for (int i = 0; i < d.resources.count; ++i)
        if (juce::String (d.resources.sourceFileName (d.resources.names[i])) == file)
        {
            int size = 0;
            const auto* data = d.resources.getResource (d.resources.names[i], size);
            return juce::String::fromUTF8 (data, size);
        }
    return {};
}

TEST (EditionTable, TheFullEditionsPageTableIsTheToolsOutput)
{
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { LW_MURR_TABLE_TOOL }, juce::ChildProcess::wantStdOut));
    const auto made = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (10000);
    ASSERT_TRUE (made.contains ("globalThis.MurrTable"));
    const auto committed = juce::File (LW_SOURCE_DIR "/editions/murr/web/murr-table.js").loadFileAsString();
    EXPECT_EQ (committed, made) << "run: " LW_MURR_TABLE_TOOL " editions/murr/web/murr-table.js";
    EXPECT_EQ (embedded (lw::makeMurrDescriptor(), "murr-table.js"), made);
}

// The small edition's page lists its knobs in murr-kest.js; each must match its row.
TEST (EditionTable, TheSmallEditionsPageTableMatchesItsRows)
{
    const auto page = embedded (lw::makeShellDescriptor(), "murr-kest.js").toStdString();
    const std::regex knob (R"(\{ id: '(\w+)', label: '([^']*)', min: ([\d.]+), max: ([\d.]+), def: ([\d.]+)(, log: true)?)");
    std::map<std::string, std::smatch> found;
    for (auto it = std::sregex_iterator (page.begin(), page.end(), knob); it != std::sregex_iterator(); ++it)
        found[(*it)[1]] = *it;

    const auto d = lw::makeShellDescriptor();
    for (const auto& row : d.params)
    {
        if (row.id == d.bypassId)
            continue; // the power button, not a knob
        SCOPED_TRACE (row.id.toStdString());
        const auto at = found.find (row.id.toStdString());
        ASSERT_NE (at, found.end());
        const auto& m = at->second;
        EXPECT_EQ (juce::String (m[2].str()), row.name);
        EXPECT_FLOAT_EQ (std::stof (m[3].str()), row.min);
        EXPECT_FLOAT_EQ (std::stof (m[4].str()), row.max);
        EXPECT_FLOAT_EQ (std::stof (m[5].str()), row.def);
        const auto travel = lw::knobTravel (row);
        const bool logarithmic = std::abs (travel.convertFrom0to1 (0.5f) - std::sqrt (row.min * row.max)) < 1e-3f;
        EXPECT_EQ (m[6].matched, logarithmic);
        found.erase (at);
    }
    EXPECT_TRUE (found.empty()) << "a knob without a row: " << found.begin()->first;
}

} // namespace
