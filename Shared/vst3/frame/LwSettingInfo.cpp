/*
 * Builds setting rows for numbers, switches and option lists, and works out how a row's travel is
 * shaped; the builders store what they are given, and resolvedStyle derives the style on each call
 * without changing the row.
 */
#include "LwEngine.h"

namespace lw
{

int SettingInfo::resolvedStyle() const
{
    int result = style;

    // A style set explicitly skips the unit lookup but still has to pass both checks below:
    // frequency over 0 to 100 ends up plain, over 20 to 20000 it stays.
    if (result == unset)
    {
        // Trimmed and lowercased, so " kHz" matches "khz"; an empty or unlisted unit gives plain.
        const auto u = unit.trim().toLowerCase();

        if (u == "hz" || u == "khz")                 result = frequency;
        else if (u == "ms" || u == "s" || u == "sec") result = time;
        else if (u == "db")                           result = level;
        else                                          result = plain;
    }

    // A logarithmic frequency travel needs a positive lower end.
    if (result == frequency && ! (min > 0.0f && min < max))
        result = plain;

    // Options, switches and empty ranges have no travel to shape.
    if (kind != number || ! (min < max))
        result = plain;

    return result;
}

SettingInfo SettingInfo::numberRow (const char* id, const char* name, float min, float max, float def,
                                    const char* unit, int style)
{
    SettingInfo row;
    row.id = id;
    row.name = name;
    row.kind = number;
    row.min = min;
    row.max = max;
    row.def = def;
    row.unit = unit;
    row.style = style;
    return row;
}

SettingInfo SettingInfo::toggleRow (const char* id, const char* name)
{
    SettingInfo row;
    row.id = id;
    row.name = name;
    // Range and default keep the values a new SettingInfo starts with.
    row.kind = toggle;
    return row;
}

SettingInfo SettingInfo::choiceRow (const char* id, const char* name, const juce::StringArray& options, float def)
{
    SettingInfo row;
    row.id = id;
    row.name = name;
    row.kind = choice;
    row.options = options;
    // The last option's index, so four options give 3; a list of one or none still gets 1.
    row.max = (float) juce::jmax (1, options.size() - 1);
    row.def = def;
    return row;
}

} // namespace lw
