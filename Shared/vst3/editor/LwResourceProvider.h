#pragma once

// Serves the face's embedded files to the web view: a request path becomes a file name, the
// name is looked up in the edition's resource table, and the bytes come back with a MIME type
// chosen by the name's ending. It names no file itself, so other editions need no change here.

#include "LwShellDescriptor.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace lw
{

struct WebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** The file name a request path asks for: the text after the last "/", cut at the first "?",
    "index.html" when nothing is left. */
juce::String resourceNameForPath (const juce::String& path);

/** The MIME type for a file name, by its ending (case-insensitive); unknown endings are
    "application/octet-stream". */
juce::String mimeTypeForName (const juce::String& name);

/** The resource a request path names, or nothing when no entry of the table was made from a
    file of exactly that name (case-sensitive). Reads only constant data: safe on any thread. */
std::optional<WebResource> serveResource (const ResourceTable& table, const juce::String& path);

} // namespace lw
