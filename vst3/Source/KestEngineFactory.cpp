#include "KestEngineFactory.h"

#include "LwKestEngine.h"
#include "reverb/MurrEngine.h"

namespace lw
{

SettingMap makeKestSettingMap()
{
    SettingMap map;
    for (const auto& s : murr::settings())
        map.base.push_back (s.def);
    if (map.base.size() >= 13)
        map.base[murr::Setting::flavour] = 1.0f; // Hall
    map.rules = { SettingMap::copy (0, murr::Setting::decay),
                  SettingMap::copy (1, murr::Setting::size),
                  SettingMap::copy (2, murr::Setting::damping),
                  SettingMap::copy (3, murr::Setting::mix),
                  SettingMap::copy (4, murr::Setting::bypass) };
    return map;
}

EngineFactory makeKestEngineFactory()
{
    return [map = makeKestSettingMap()]() -> std::unique_ptr<Engine> {
        return std::make_unique<KestEngine> (map, std::make_unique<murr::Engine>());
    };
}

} // namespace lw
