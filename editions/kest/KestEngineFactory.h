#pragma once

// The edition's engine: the Hall reverb with every setting but DECAY, SIZE, TONE, MIX and
// BYPASS at its default.

#include "LwEngine.h"
#include "LwSettingMap.h"

namespace lw
{

/** The edition's five values (decay, size, damping, mix, bypass) onto the reverb's fifteen. */
SettingMap makeKestSettingMap();

/** Each call makes a new, unprepared adapter around a new reverb, with its own copy of one map. */
EngineFactory makeKestEngineFactory();

} // namespace lw
