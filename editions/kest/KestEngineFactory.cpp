/*
 * Builds the table that turns the edition's rows into reverb settings, and a factory that hands it
 * to each new engine.
 */
#include "KestEngineFactory.h"

#include "LwKestEngine.h"
#include "Plugin.h"
#include "reverb/MurrEngine.h"

namespace lw
{

SettingMap makeKestSettingMap()
{
    SettingMap map;
    for (const auto& s : murr::settings())
        map.base.push_back (s.def);
    // Must follow the loop, which fills base in the order of murr::settings(); the index relies on
    // that order matching murr::Setting.
    map.base[murr::Setting::flavour] = 1.0f; // Hall, whatever the reverb's own default
    map.rules = { SettingMap::copy (decayRow, murr::Setting::decay),
                  SettingMap::copy (sizeRow, murr::Setting::size),
                  SettingMap::copy (dampingRow, murr::Setting::damping),
                  SettingMap::copy (mixRow, murr::Setting::mix),
                  SettingMap::copy (bypassRow, murr::Setting::bypass) };
    return map;
}

EngineFactory makeKestEngineFactory()
{
    // The map is built once, when the factory is made, and captured by value.
    return [map = makeKestSettingMap()]() -> std::unique_ptr<Engine> {
        return std::make_unique<KestEngine> (map, std::make_unique<murr::Engine>());
    };
}

} // namespace lw
