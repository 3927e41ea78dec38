// Each edition's parameters are written once, in C++. The full edition's page table is made from
// that table by a tool (and embedded); the copy committed beside its page must be the same text.
// The small edition's page keeps its own list, which must say what its descriptor says.

#include "MurrEdition.h"
#include "Plugin.h"

#include "LwParameterLayout.h"
#include "LwShellProcessor.h"
#include "OfflineRender.h"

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

// The render tool's options are made from the same rows, for either edition: every row is an
// option by its id that takes each end of its range (an option's text for a choice) and
// refuses a value beyond it.
TEST (EditionTable, TheRenderToolsOptionsAreTheRows)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (auto* make : { &lw::makeShellDescriptor, &lw::makeMurrDescriptor })
    {
        lw::ShellProcessor p (make);
        const auto names = lw::render::parameterOptionNames (p);
        for (const auto& row : p.descriptor.params)
        {
            SCOPED_TRACE ((p.getName() + " " + row.id).toStdString());
            EXPECT_TRUE (names.contains (row.id));
            const juce::String ends[] = { row.kind == lw::SettingInfo::choice ? row.options[0] : juce::String (row.min),
                                          row.kind == lw::SettingInfo::choice ? row.options[row.options.size() - 1] : juce::String (row.max) };
            for (int e = 0; e < 2; ++e)
            {
                juce::String error;
                const auto options = lw::render::parseOptions ({ "--" + row.id, ends[e], "--impulse", "x.wav" }, names, error);
                ASSERT_TRUE (options.has_value()) << error;
                EXPECT_EQ (lw::render::applyValues (p, *options).code, lw::render::ok);
                EXPECT_NEAR (p.parameters.getRawParameterValue (row.id)->load(), e == 0 ? row.min : row.max,
                             1e-4f * std::max (1.0f, row.max));
            }
            if (row.kind == lw::SettingInfo::number)
            {
                juce::String error;
                const auto beyond = lw::render::parseOptions ({ "--" + row.id, juce::String (row.max * 2.0f + 1.0f), "--impulse", "x.wav" }, names, error);
                ASSERT_TRUE (beyond.has_value()) << error;
                EXPECT_EQ (lw::render::applyValues (p, *beyond).code, lw::render::usageError);
            }
        }
    }
}

} // namespace
