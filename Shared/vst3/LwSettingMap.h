#pragma once

// Turns an edition's few values into a full engine's settings: the full settings start as
// `base`, then each rule in turn reads one edition value and writes into the full array.

#include <functional>
#include <utility>
#include <vector>

namespace lw
{

struct SettingMap
{
    struct Rule
    {
        int from = 0;                                   // edition setting it reads
        std::function<void (float, float*)> write;      // writes into the full settings
        int copyTo = -1;                                // for a plain copy: the full setting it writes
    };

    std::vector<float> base;
    std::vector<Rule> rules;

    /** The one kind of rule an edition needs: copy the value into one full setting. */
    static Rule copy (int from, int target)
    {
        return { from, [target] (float v, float* full) { full[target] = v; }, target };
    }

    /** full must hold base.size() values. Later rules see what earlier ones wrote. */
    void apply (const float* edition, float* full) const
    {
        for (size_t i = 0; i < base.size(); ++i)
            full[i] = base[i];
        // A copy is done in place rather than through its function: apply runs for every block.
        for (const auto& rule : rules)
        {
            if (rule.copyTo >= 0)
                full[rule.copyTo] = edition[rule.from];
            else
                rule.write (edition[rule.from], full);
        }
    }
};

} // namespace lw
