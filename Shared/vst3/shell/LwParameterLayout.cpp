#include "LwParameterLayout.h"

#include <cmath>
#include <cstring>

namespace lw
{
namespace
{
    float limit (const SettingInfo& row, float v) { return juce::jlimit (row.min, row.max, v); }

    // The leading number of a text (sign, digits, fraction, exponent); 0 when there is none.
    double leadingNumber (const juce::String& text)
    {
        auto s = text.getCharPointer();
        juce::String number;
        auto take = [&] { number += *s; ++s; };
        auto digits = [&]
        {
            int count = 0;
            while (*s >= '0' && *s <= '9') { take(); ++count; }
            return count;
        };

        if (*s == '+' || *s == '-')
            take();

        int mantissa = digits();

        if (*s == '.')
        {
            take();
            mantissa += digits();
        }

        if (mantissa == 0)
            return 0.0;

        if (*s == 'e' || *s == 'E')
        {
            const auto kept = number;
            take();
            if (*s == '+' || *s == '-')
                take();
            if (digits() == 0)
                number = kept;   // an "e" that starts a unit, not an exponent
        }

        const auto v = number.getDoubleValue();
        return std::isnan (v) ? 0.0 : v;
    }
}

juce::String repairText (const juce::String& text)
{
    bool high = false;
    juce::MemoryBlock bytes;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = (juce::uint32) *p;
        if (c >= 256)
            return text;
        high = high || c >= 128;
        const auto b = (char) (unsigned char) c;
        bytes.append (&b, 1);
    }

    if (! high)
        return text;

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    // isValidString stops at a zero byte, so a text with an embedded zero is left alone too.
    if (juce::CharPointer_UTF8::isValidString (data, size) && std::memchr (data, 0, (size_t) size) == nullptr)
        return juce::String::fromUTF8 (data, size);

    return text;
}

juce::NormalisableRange<float> knobTravel (const SettingInfo& row)
{
    const float lo = row.min, hi = row.max;
    const int style = row.resolvedStyle();

    auto snap = [lo, hi] (float, float, float v) { return juce::jlimit (lo, hi, v); };

    if (style == SettingInfo::frequency || (style == SettingInfo::time && lo > 0.0f))
    {
        return { lo, hi,
                 [lo, hi] (float, float, float t)
                 {
                     t = juce::jlimit (0.0f, 1.0f, t);
                     return juce::jlimit (lo, hi, (float) (lo * std::pow ((double) hi / lo, (double) t)));
                 },
                 [lo, hi] (float, float, float v)
                 {
                     if (! (hi > lo))
                         return 0.0f;
                     v = juce::jlimit (lo, hi, v);
                     const auto t = std::log ((double) v / lo) / std::log ((double) hi / lo);
                     return juce::jlimit (0.0f, 1.0f, (float) t);
                 },
                 snap };
    }

    if (style == SettingInfo::time)
    {
        return { lo, hi,
                 [lo, hi] (float, float, float t)
                 {
                     t = juce::jlimit (0.0f, 1.0f, t);
                     return juce::jlimit (lo, hi, lo + (hi - lo) * t * t);
                 },
                 [lo, hi] (float, float, float v)
                 {
                     if (! (hi > lo))
                         return 0.0f;
                     v = juce::jlimit (lo, hi, v);
                     return juce::jlimit (0.0f, 1.0f, std::sqrt ((v - lo) / (hi - lo)));
                 },
                 snap };
    }

    if (! (hi > lo))  // nothing to travel: every position is the one value
        return { lo, hi,
                 [lo] (float, float, float) { return lo; },
                 [] (float, float, float) { return 0.0f; },
                 [lo] (float, float, float) { return lo; } };

    return { lo, hi };
}

juce::String valueText (float value)
{
    const auto a = std::abs (value);

    if (a >= 100.0f)
        return juce::String ((juce::int64) std::nearbyint ((double) value));

    return juce::String ((double) value, a >= 10.0f ? 1 : 2);
}

float typedValue (const SettingInfo& row, const juce::String& text)
{
    const auto typed = text.trim().toLowerCase();
    double v = leadingNumber (typed);

    const auto typedUnit = typed.trimCharactersAtStart ("+-0123456789., ").trim();
    const auto rowUnit = row.unit.trim().toLowerCase();

    if (typedUnit.startsWith ("k"))
        v *= 1000.0;
    else if (rowUnit == "ms" && (typedUnit == "s" || typedUnit.startsWith ("sec")))
        v *= 1000.0;
    else if (rowUnit == "s" && typedUnit.startsWith ("ms"))
        v /= 1000.0;

    return limit (row, (float) v);
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (const ShellDescriptor& descriptor)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : descriptor.params)
    {
        const juce::ParameterID pid { row.id, 1 };
        const auto name = repairText (row.name);

        if (row.kind == SettingInfo::choice)
        {
            juce::StringArray options;
            for (const auto& o : row.options)
                options.add (repairText (o));

            layout.add (std::make_unique<juce::AudioParameterChoice> (pid, name, options, (int) row.def));
        }
        else if (row.kind == SettingInfo::toggle)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (pid, name, row.def > 0.5f));
        }
        else
        {
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withLabel (repairText (row.unit))
                                        .withStringFromValueFunction ([] (float v, int) { return valueText (v); })
                                        .withValueFromStringFunction ([row] (const juce::String& t) { return typedValue (row, t); });

            layout.add (std::make_unique<juce::AudioParameterFloat> (pid, name, knobTravel (row), row.def, attributes));
        }
    }

    return layout;
}

int paramIndex (const ShellDescriptor& descriptor, const juce::String& id)
{
    for (size_t i = 0; i < descriptor.params.size(); ++i)
        if (descriptor.params[i].id == id)
            return (int) i;

    return -1;
}

} // namespace lw
