#include "LwEngine.h"

namespace lw
{

int SettingInfo::resolvedStyle() const
{
    int result = style;

    if (result == unset)
    {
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

} // namespace lw
