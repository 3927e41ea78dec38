#pragma once

// This edition: its descriptor (parameter rows, identity of the face, embedded web files and
// engine factory) and the entry point through which the framework's wrappers make the processor.

#include "LwShellDescriptor.h"

namespace lw
{

/** Indices of the edition's rows, in the order the host sees them. */
enum EditionRow : int { decayRow = 0, sizeRow, dampingRow, mixRow, bypassRow };

} // namespace lw
