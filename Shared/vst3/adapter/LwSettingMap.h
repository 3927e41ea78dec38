#pragma once

// Turns an edition's few values into a full engine's settings: the full settings start as
// `base`, then each rule copies one edition value into one full setting.

#include <vector>

namespace lw
{

struct SettingMap
{
    struct Rule
    {
        int from = 0; // the edition setting it reads
        int to = 0;   // the full setting it writes
    };

    std::vector<float> base;
    std::vector<Rule> rules;

    static Rule copy (int from, int to) { return { from, to }; }

    /** full must hold base.size() values. Later rules see what earlier ones wrote. */
    void apply (const float* edition, float* full) const
    {
        for (size_t i = 0; i < base.size(); ++i)
            full[i] = base[i];
        for (const auto& rule : rules)
            full[rule.to] = edition[rule.from];
    }
};

} // namespace lw
