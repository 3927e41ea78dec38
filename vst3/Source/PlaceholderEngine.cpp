#include "PlaceholderEngine.h"

#include "Plugin.h"

namespace lw
{

PlaceholderEngine::PlaceholderEngine() : fx::Processor (5, mixRow, -1, bypassRow) {}

double PlaceholderEngine::tailSeconds (const float* settings) { return settings[decayRow]; }

void PlaceholderEngine::run (double*, double*, int) {}

} // namespace lw
