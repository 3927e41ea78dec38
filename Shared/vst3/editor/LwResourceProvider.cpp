#include "LwResourceProvider.h"

#include <cstring>

namespace lw
{

juce::String resourceNameForPath (const juce::String& path)
{
    // Folders are ignored; a "/" inside the query still counts, so "/a.js?x=/y" asks for "y".
    auto name = path.substring (path.lastIndexOfChar ('/') + 1);

    auto query = name.indexOfChar ('?');
    if (query >= 0)
        name = name.substring (0, query);

    return name.isEmpty() ? juce::String ("index.html") : name;
}

juce::String mimeTypeForName (const juce::String& name)
{
    static const char* const types[][2] = {
        { ".html",  "text/html" },
        { ".css",   "text/css" },
        { ".js",    "text/javascript" },
        { ".woff2", "font/woff2" },
        { ".png",   "image/png" },
        { ".svg",   "image/svg+xml" },
        { ".jpg",   "image/jpeg" },
        { ".json",  "application/json" },
    };

    for (auto& type : types)
        if (name.endsWithIgnoreCase (type[0]))
            return type[1];

    return "application/octet-stream";
}

std::optional<WebResource> serveResource (const ResourceTable& table, const juce::String& path)
{
    if (table.names == nullptr || table.getResource == nullptr || table.sourceFileName == nullptr)
        return std::nullopt;

    const auto name = resourceNameForPath (path);

    for (int i = 0; i < table.count; ++i)
    {
        const auto* fileName = table.sourceFileName (table.names[i]);

        if (fileName == nullptr || name != juce::String (juce::CharPointer_UTF8 (fileName)))
            continue;

        int size = 0;
        const auto* bytes = table.getResource (table.names[i], size);

        WebResource resource;
        if (bytes != nullptr && size > 0)
        {
            resource.data.resize ((size_t) size);
            std::memcpy (resource.data.data(), bytes, (size_t) size);
        }
        resource.mimeType = mimeTypeForName (name);
        return resource;
    }

    return std::nullopt;
}

} // namespace lw
