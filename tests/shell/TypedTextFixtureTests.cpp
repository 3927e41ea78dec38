// The table of typed texts that the page's own value field runs too: the host's typed entry
// must read every one of them the same way, so the two parsers cannot drift apart.

#include "LwParameterLayout.h"
#include "LwShellDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    juce::var loadFixture()
    {
        const juce::File file (juce::String (LW_SOURCE_DIR) + "/tests/fixtures/typed-values.json");
        return juce::JSON::parse (file.loadFileAsString());
    }

    const lw::SettingInfo* rowFor (const lw::ShellDescriptor& d, const juce::String& id)
    {
        for (const auto& row : d.params)
            if (row.id == id)
                return &row;
        return nullptr;
    }
}

TEST (TypedTextFixture, RowsAreTheEditionsOwn)
{
    const auto fixture = loadFixture();
    const auto d = lw::makeShellDescriptor();
    auto* rows = fixture["rows"].getDynamicObject();
    ASSERT_NE (rows, nullptr);

    for (const auto& entry : rows->getProperties())
    {
        SCOPED_TRACE (entry.name.toString());
        const auto* row = rowFor (d, entry.name.toString());
        ASSERT_NE (row, nullptr);
        EXPECT_FLOAT_EQ (row->min, (float) (double) entry.value["min"]);
        EXPECT_FLOAT_EQ (row->max, (float) (double) entry.value["max"]);
        EXPECT_EQ (row->unit, entry.value["unit"].toString());
    }
}

TEST (TypedTextFixture, TheHostReadsEveryTextAsTheTableSays)
{
    const auto fixture = loadFixture();
    const auto d = lw::makeShellDescriptor();
    const auto* cases = fixture["cases"].getArray();
    ASSERT_NE (cases, nullptr);
    ASSERT_GT (cases->size(), 0);

    for (const auto& c : *cases)
    {
        const auto text = c["text"].toString();
        SCOPED_TRACE ("\"" + text + "\" into " + c["row"].toString());
        const auto* row = rowFor (d, c["row"].toString());
        ASSERT_NE (row, nullptr);

        // No number: the host keeps the value the parameter has (any value inside the range).
        const auto current = 0.5f * (row->min + row->max);
        const auto expected = c["value"].isVoid() ? current : (float) (double) c["value"];
        EXPECT_NEAR (lw::typedValue (*row, text, current), expected, 1.0e-6f * std::max (1.0f, std::abs (expected)));

        const auto reading = lw::readTyped (*row, text);
        EXPECT_EQ (reading.hasNumber, ! c["value"].isVoid());
        EXPECT_EQ (reading.limited, (bool) c.getProperty ("limited", false));
    }
}
