#pragma once

// Fresh folders for tests: CTest runs cases and binaries side by side, and mkdtemp picks and
// makes a folder in one step, so two of them never share one.

#include <stdlib.h>

#include <string>

namespace lw::test
{

// A new empty folder /tmp/<prefix>-XXXXXX of the caller's own; empty when none could be made.
inline std::string makeTempFolder (const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    return ::mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
}

} // namespace lw::test
