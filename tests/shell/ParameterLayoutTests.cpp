// Turning descriptor rows into host parameters: styles, knob travel, value text, typed text,
// text repair and the row lookup.

#include "LwParameterLayout.h"
#include "LwShellProcessor.h"
#include "TestEngines.h"

#include <gtest/gtest.h>

#include <cmath>

using lw::SettingInfo;

namespace
{
    // A row of the given kind, made as the descriptors make theirs.
    SettingInfo row (int kind, float lo, float hi, const char* unit, int style = SettingInfo::unset)
    {
        auto s = SettingInfo::numberRow ("x", "X", lo, hi, lo, unit, style);
        s.kind = kind;
        return s;
    }

    const SettingInfo decay = row (SettingInfo::number, 0.2f, 20.0f, "s", SettingInfo::time);
    const SettingInfo percent = row (SettingInfo::number, 0.0f, 100.0f, "%", SettingInfo::plain);
    const SettingInfo millis = row (SettingInfo::number, 0.0f, 500.0f, "ms");
}

TEST (SettingStyle, ResolvesFromStyleUnitKindAndRange)
{
    struct Case { SettingInfo info; int expected; const char* what; };
    const Case cases[] = {
        { row (0, 20.0f, 20000.0f, "  kHz "), SettingInfo::frequency, "kHz in capitals with blanks" },
        { row (0, 20.0f, 20000.0f, "Hz"), SettingInfo::frequency, "Hz" },
        { row (0, 0.0f, 20000.0f, "hz"), SettingInfo::plain, "frequency from 0 is plain" },
        { row (0, 5.0f, 5.0f, "hz", SettingInfo::frequency), SettingInfo::plain, "empty range" },
        { row (0, 0.0f, 10.0f, "ms"), SettingInfo::time, "ms" },
        { row (0, 0.0f, 10.0f, "SEC"), SettingInfo::time, "sec" },
        { row (0, -60.0f, 6.0f, "dB"), SettingInfo::level, "dB" },
        { row (0, 0.0f, 1.0f, ""), SettingInfo::plain, "no unit" },
        { row (0, 0.0f, 1.0f, "ms", SettingInfo::level), SettingInfo::level, "explicit style wins" },
        { row (SettingInfo::choice, 0.0f, 3.0f, "ms", SettingInfo::time), SettingInfo::plain, "options" },
        { row (SettingInfo::toggle, 0.0f, 1.0f, "hz", SettingInfo::frequency), SettingInfo::plain, "switch" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.info.resolvedStyle(), c.expected) << c.what;
}

TEST (KnobTravel, MapsBothWaysByStyle)
{
    struct Case { SettingInfo info; float t, v; };
    const Case cases[] = {
        { decay, 0.0f, 0.2f }, { decay, 0.5f, 2.0f }, { decay, 1.0f, 20.0f },
        { row (0, 20.0f, 20000.0f, "Hz"), 0.5f, 632.456f },
        { millis, 0.5f, 125.0f }, { millis, 1.0f, 500.0f },        // square law
        { percent, 0.55f, 55.0f }, { percent, 0.0f, 0.0f },          // linear
        { row (0, -60.0f, 0.0f, "dB"), 0.5f, -30.0f },
    };

    for (const auto& c : cases)
    {
        const auto range = lw::knobTravel (c.info);
        EXPECT_NEAR (range.convertFrom0to1 (c.t), c.v, std::abs (c.v) * 1.0e-5f + 1.0e-5f) << c.info.unit << " at " << c.t;
        EXPECT_NEAR (range.convertTo0to1 (c.v), c.t, 1.0e-5f) << c.info.unit << " of " << c.v;
    }

    // DECAY's default sits a little above the middle of the travel.
    EXPECT_NEAR (lw::knobTravel (decay).convertTo0to1 (2.2f), std::log (11.0) / std::log (100.0), 1.0e-6);
}

TEST (KnobTravel, HoldsPositionsAndValuesInRange)
{
    for (const auto& info : { decay, millis, percent })
    {
        const auto range = lw::knobTravel (info);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (-0.5f), info.min);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.5f), info.max);
        EXPECT_FLOAT_EQ (range.convertTo0to1 (info.min - 100.0f), 0.0f);
        EXPECT_FLOAT_EQ (range.convertTo0to1 (info.max + 100.0f), 1.0f);
        EXPECT_FLOAT_EQ (range.snapToLegalValue (info.max * 3.0f), info.max);
    }
}

TEST (ValueText, DecimalsFollowMagnitude)
{
    const std::pair<float, const char*> cases[] = {
        { 2.2f, "2.20" }, { 0.2f, "0.20" }, { 55.0f, "55.0" }, { 10.0f, "10.0" }, { 99.94f, "99.9" },
        { 100.0f, "100" }, { 100.5f, "100" }, { 101.5f, "102" }, { 2500.0f, "2500" }, { -3.0f, "-3.00" },
        { -250.0f, "-250" },
    };

    for (const auto& [v, text] : cases)
        EXPECT_EQ (lw::valueText (v), juce::String (text)) << v;
}

TEST (TypedText, ReadsNumberAndUnit)
{
    struct Case { const SettingInfo& info; const char* text; float expected; };
    const Case cases[] = {
        { decay, "500 ms", 0.5f },
        { decay, "1.5 sec", 1.5f },
        { decay, "1500ms", 1.5f },
        { decay, "  2.5 S  ", 2.5f },
        { decay, "99", 20.0f },
        { decay, "-3", 0.2f },
        { decay, "loud", 5.0f },   // no number: the value it has
        { decay, "", 5.0f },
        { decay, "0.01k", 10.0f },
        { percent, "2k", 100.0f },
        { percent, "45", 45.0f },
        { percent, "+45.5 %", 45.5f },
        { percent, ".5", 0.5f },
        { percent, "1e1", 10.0f },
        { percent, "nan", 5.0f },
        { millis, "0.2 s", 200.0f },
        { millis, "1 sec", 500.0f },
        { millis, "120", 120.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (lw::typedValue (c.info, c.text, 5.0f), c.expected) << "\"" << c.text << "\" as " << c.info.unit;
}

TEST (TextRepair, RespellsUtf8ReadOneBytePerCharacter)
{
    const auto degree = juce::String::fromUTF8 ("\xc2\xb0");   // the sign
    const auto misread = juce::String::charToString (0xc2) + juce::String::charToString (0xb0);
    const auto latinE = juce::String::charToString (0xe9);      // not valid UTF-8 as a byte
    const auto omega = juce::String::charToString (0x3a9);      // beyond one byte

    const std::pair<juce::String, juce::String> cases[] = {
        { misread, degree },
        { "dB", "dB" },
        { "", "" },
        { latinE, latinE },
        { omega, omega },
        { "Tone " + misread, "Tone " + degree },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (lw::repairText (in), out) << in;
}

TEST (ParameterLayout, HostSeesRowsInOrderWithRepairedTexts)
{
    auto make = []
    {
        auto d = lw::test::makeTestDescriptor();
        d.params[1].unit = juce::String::charToString (0xc2) + juce::String::charToString (0xb0);

        SettingInfo choice;
        choice.id = "mode";
        choice.name = "Mode";
        choice.kind = SettingInfo::choice;
        choice.max = 2.0f;
        choice.def = 1.7f;
        choice.options = { "Room", "Hall", "Plate" };
        d.params.push_back (choice);
        return d;
    };

    lw::ShellProcessor processor (make);
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 4);

    const char* ids[] = { "decay", "mix", "bypass", "mode" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]);

    EXPECT_EQ (params[0]->getLabel(), "s");
    EXPECT_EQ (params[1]->getLabel(), juce::String::fromUTF8 ("\xc2\xb0"));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[2]), nullptr);

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (params[3]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getIndex(), 1);   // the default index truncated
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Room", "Hall", "Plate" }));

    // The host's texts come from the row's rules.
    EXPECT_EQ (params[0]->getText (params[0]->getDefaultValue(), 0), "2.20");
    EXPECT_NEAR (params[0]->getValueForText ("500 ms"), lw::knobTravel (decay).convertTo0to1 (0.5f), 1.0e-6);
    // A text without a number keeps the parameter where it is, not at its minimum.
    params[0]->setValueNotifyingHost (lw::knobTravel (decay).convertTo0to1 (7.0f));
    EXPECT_NEAR (params[0]->getValueForText ("loud"), params[0]->getValue(), 1.0e-6);
    EXPECT_TRUE (params[0]->isAutomatable());
    EXPECT_FALSE (params[0]->isMetaParameter());
    EXPECT_EQ (params[0]->getVersionHint(), 1);
}

TEST (ParamIndex, FindsTheFirstExactId)
{
    auto d = lw::test::makeTestDescriptor();
    d.params.push_back (d.params[0]);   // a second "decay"

    EXPECT_EQ (lw::paramIndex (d, "decay"), 0);
    EXPECT_EQ (lw::paramIndex (d, "bypass"), 2);
    EXPECT_EQ (lw::paramIndex (d, "Decay"), -1);
    EXPECT_EQ (lw::paramIndex (d, "nope"), -1);
    EXPECT_EQ (lw::paramIndex (lw::ShellDescriptor {}, "decay"), -1);
}
