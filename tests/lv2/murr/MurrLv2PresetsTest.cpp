// The full edition's factory presets as an LV2 host reads them: lilv loads the built bundle, makes
// each pset:Preset into a state and restores it onto a port table of the test's own, which must then
// hold exactly the numbers of the edition's C++ table, and nothing on the ports a preset never sets.

#include "MurrTable.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace table = lw::murrEdition;

// Gives lilv its number for each URI: the position in the list plus one, so 0, which LV2 keeps for
// "no id", is never handed out. The first URI gets 1, the second 2, and asking for the first again
// returns 1. Entries may only be appended, since moving one would change ids already given out.
struct UridMap
{
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }
};

struct Restored
{
    std::map<std::string, float> values;
    std::vector<std::string> repeated;
    std::vector<std::string> notFloat;
};

// Called by lilv for each port value of a state; user is the Restored passed to
// lilv_state_restore. Oddities are collected here and judged later, under the preset's name.
void setPortValue (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto& out = *static_cast<Restored*> (user);
    (void) type;
    // Must come before the cast below, which reads exactly one float: an eight-byte value is noted
    // by its symbol and not read.
    if (size != sizeof (float))
    {
        out.notFloat.emplace_back (symbol);
        return;
    }
    // emplace keeps the first value when a symbol comes twice and reports false, so the second
    // only lands in repeated.
    if (! out.values.emplace (symbol, *static_cast<const float*> (value)).second)
        out.repeated.emplace_back (symbol);
}

TEST (MurrLv2Presets, EveryFactoryPresetRestoresTheTablesValuesAndOnlyThose)
{
    LilvWorld* world = lilv_world_new();
    ASSERT_NE (world, nullptr);
    // The slash joins the path at compile time; lilv expects a bundle's URI to end in one.
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, LW_MURR_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);

    LilvNode* uri = lilv_new_uri (world, "urn:larkwend:fenwild-murr");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    ASSERT_NE (plugin, nullptr);

    UridMap urids;
    // Holds a pointer to urids, which must therefore outlive each use of map.
    LV2_URID_Map map { &urids, &UridMap::map };

    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related (plugin, presetClass);

    std::map<std::string, Restored> byLabel;
    LILV_FOREACH (nodes, i, related)
    {
        const LilvNode* preset = lilv_nodes_get (related, i);
        // The bundle's manifest may only point to a preset's own file; this loads it, so the state
        // below finds the label and ports.
        lilv_world_load_resource (world, preset);
        LilvState* state = lilv_state_new_from_world (world, &map, preset);
        ASSERT_NE (state, nullptr) << lilv_node_as_uri (preset);
        const char* label = lilv_state_get_label (state);
        ASSERT_NE (label, nullptr) << lilv_node_as_uri (preset);
        Restored restored;
        // No plugin instance is given, so the port values go to the callback alone.
        lilv_state_restore (state, nullptr, setPortValue, &restored, 0, nullptr);
        EXPECT_TRUE (byLabel.emplace (label, restored).second) << "two presets called " << label;
        lilv_state_free (state);
    }

    const std::set<std::string> neverInAPreset { "mix", "out", "bypass", "hold" };
    const auto presets = table::factoryPresets();
    // With labels unique, equal counts and each table name found below, neither side can have a
    // preset the other lacks.
    EXPECT_EQ (byLabel.size(), presets.size());
    for (const auto& p : presets)
    {
        const std::string name = p.name.toStdString();
        SCOPED_TRACE (name);
        const auto found = byLabel.find (name);
        ASSERT_NE (found, byLabel.end());
        const auto& got = found->second;
        EXPECT_TRUE (got.repeated.empty());
        EXPECT_TRUE (got.notFloat.empty());

        std::map<std::string, float> expected;
        for (const auto& v : p.values)
            expected[v.id.toStdString()] = v.value;
        for (const auto& [symbol, value] : expected)
        {
            EXPECT_EQ (neverInAPreset.count (symbol), 0u) << symbol;
            const auto g = got.values.find (symbol);
            ASSERT_NE (g, got.values.end()) << symbol << " is not restored";
            // Compared without tolerance: the number written in the bundle must read back as the
            // very same float.
            EXPECT_EQ (g->second, value) << symbol;
        }
        // The reverse direction: catches a port the bundle sets but the table doesn't.
        for (const auto& [symbol, value] : got.values)
            EXPECT_EQ (expected.count (symbol), 1u) << symbol << " = " << value << " is not in the table";
    }

    // Nodes go before the world they came from; plugin belongs to the world and isn't freed.
    lilv_nodes_free (related);
    lilv_node_free (presetClass);
    lilv_node_free (uri);
    lilv_node_free (bundle);
    lilv_world_free (world);
}
} // namespace
