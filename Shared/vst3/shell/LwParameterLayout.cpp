#include "LwParameterLayout.h"

#include <cmath>
#include <cstring>

namespace lw
{
namespace
{
    float limit (const SettingInfo& row, float v) { return juce::jlimit (row.min, row.max, v); }

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    int digitsAt (const juce::String& s, int i)
    {
        int n = 0;
        while (isDigit (s[i + n]))
            ++n;
        return n;
    }

    /* The leading number of a lower-cased, trimmed text, as people type it: a sign, digits with
       thousands commas ("1,500") or a decimal comma ("2,5"), a fraction, an exponent, or "inf".
       A comma is a thousands separator only when exactly three digits follow it, no point came
       before it and the digits before it are not a lone 0 ("0,500" is a half); otherwise it is
       the decimal mark. end is where the number stops; false when the text has no number. */
    bool leadingNumber (const juce::String& s, double& value, int& end)
    {
        int i = 0;
        bool negative = false;
        if (s[i] == '+' || s[i] == '-')
            negative = s[i++] == '-';

        for (const char* word : { "infinity", "inf" })
        {
            if (s.substring (i).startsWith (word))
            {
                value = negative ? -HUGE_VAL : HUGE_VAL;
                end = i + (int) std::strlen (word);
                return true;
            }
        }

        std::string number (negative ? "-" : "");
        int whole = 0, fraction = 0;
        bool point = false;
        for (;;)
        {
            const auto n = digitsAt (s, i);
            number += s.substring (i, i + n).toStdString();
            whole += n;
            i += n;
            if (s[i] != ',')
                break;
            const auto after = digitsAt (s, i + 1);
            const bool loneZero = whole == 1 && number.back() == '0';
            if (whole > 0 && after == 3 && ! loneZero)
            {
                i += 1;   // a thousands separator: the three digits join the whole part
                continue;
            }
            point = true; // a decimal comma
            break;
        }
        if (! point && s[i] == '.')
            point = true;
        if (point)
        {
            fraction = digitsAt (s, i + 1);
            if (fraction > 0 || whole > 0)
            {
                number += "." + s.substring (i + 1, i + 1 + fraction).toStdString();
                i += 1 + fraction;
            }
        }
        if (whole + fraction == 0)
            return false;

        if (s[i] == 'e')
        {
            int j = i + 1;
            if (s[j] == '+' || s[j] == '-')
                ++j;
            const auto n = digitsAt (s, j);
            if (n > 0)   // else the "e" starts a unit, not an exponent
            {
                number += s.substring (i, j + n).toStdString();
                i = j + n;
            }
        }

        value = std::strtod (number.c_str(), nullptr);   // 1e309 reads as infinity
        end = i;
        return ! std::isnan (value);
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

TypedReading readTyped (const SettingInfo& row, const juce::String& text)
{
    TypedReading r;
    const auto typed = text.trim().toLowerCase();
    double v = 0.0;
    int end = 0;
    if (! leadingNumber (typed, v, end))
        return r;
    r.hasNumber = true;

    const auto typedUnit = typed.substring (end).trimCharactersAtStart ("+-0123456789., ").trim();
    const auto rowUnit = row.unit.trim().toLowerCase();
    const bool timeRow = rowUnit == "s" || rowUnit == "ms";

    if (typedUnit.startsWith ("k"))
        v *= 1000.0;
    else if (timeRow && typedUnit.startsWith ("min"))
        v *= rowUnit == "s" ? 60.0 : 60000.0;
    else if (rowUnit == "ms" && (typedUnit == "s" || typedUnit.startsWith ("sec")))
        v *= 1000.0;
    else if (rowUnit == "s" && typedUnit.startsWith ("ms"))
        v /= 1000.0;

    // Compared as floats, the parameter's own precision: "0.2" is not below a minimum of 0.2f.
    const auto f = (float) juce::jlimit (-1.0e38, 1.0e38, v);
    r.limited = f < row.min || f > row.max;
    r.value = limit (row, f);
    return r;
}

float typedValue (const SettingInfo& row, const juce::String& text, float current)
{
    const auto r = readTyped (row, text);
    return r.hasNumber ? r.value : limit (row, current);
}

namespace
{
    // A float parameter whose typed text without a number keeps the value it has: the host's
    // field then shows the value again instead of jumping to the minimum.
    class TypedFloatParameter final : public juce::AudioParameterFloat
    {
    public:
        TypedFloatParameter (const SettingInfo& row, const juce::String& shownName)
            : juce::AudioParameterFloat (juce::ParameterID { row.id, 1 }, shownName, knobTravel (row), row.def,
                                         juce::AudioParameterFloatAttributes()
                                             .withLabel (repairText (row.unit))
                                             .withStringFromValueFunction ([] (float v, int) { return valueText (v); })
                                             .withValueFromStringFunction ([this, row] (const juce::String& t)
                                                                           { return typedValue (row, t, get()); }))
        {
        }
    };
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
            layout.add (std::make_unique<TypedFloatParameter> (row, name));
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
