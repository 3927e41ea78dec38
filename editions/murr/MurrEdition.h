#pragma once

// The full edition: the whole reverb (fifteen settings, five flavours) with factory and user
// presets, behind the series' shell.

#include "LwShellDescriptor.h"

namespace lw
{

/** The full edition's descriptor: the table's rows and presets, its own root tag and name, its
    page, and an engine that takes the host's values as they are. */
ShellDescriptor makeMurrDescriptor();

} // namespace lw
