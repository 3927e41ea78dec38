// The provider turns a request path into a file name and serves that file from the table.
// A small fixture table shows the path rules; the real table checks what the build embedded.

#include "LwResourceProvider.h"
#include "LwWebData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Identifier, file name, content. "copy_js" carries a second file of the same name as
    // "lwhost_js": the first entry of the table must win.
    const char* const fixtureEntries[][3] = {
        { "index_html", "index.html", "<!doctype html>page" },
        { "lwhost_js",  "lw-host.js", "window.LWHost = {};" },
        { "copy_js",    "lw-host.js", "second copy" },
        { "y",          "y",          "why" },
        { "page_htm",   "page.htm",   "htm" },
        { "photo_jpeg", "photo.jpeg", "jpeg" },
        { "mod_mjs",    "mod.mjs",    "mjs" },
        { "font_WOFF2", "font.WOFF2", "font" },
    };
    constexpr int fixtureCount = (int) (sizeof (fixtureEntries) / sizeof (fixtureEntries[0]));
    const char* fixtureNames[fixtureCount];

    const char* fixtureResource (const char* id, int& size)
    {
        for (auto& e : fixtureEntries)
            if (std::strcmp (e[0], id) == 0)
            {
                size = (int) std::strlen (e[2]);
                return e[2];
            }
        size = 0;
        return nullptr;
    }

    const char* fixtureFileName (const char* id)
    {
        for (auto& e : fixtureEntries)
            if (std::strcmp (e[0], id) == 0)
                return e[1];
        return nullptr;
    }

    lw::ResourceTable fixtureTable()
    {
        for (int i = 0; i < fixtureCount; ++i)
            fixtureNames[i] = fixtureEntries[i][0];
        return { fixtureNames, fixtureCount, fixtureResource, fixtureFileName };
    }

    lw::ResourceTable embeddedTable()
    {
        return { LwWebData::namedResourceList, LwWebData::namedResourceListSize,
                 LwWebData::getNamedResource, LwWebData::getNamedResourceOriginalFilename };
    }

    juce::String text (const lw::WebResource& r)
    {
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int) r.data.size());
    }
}

TEST (ResourceProvider, PathsNameFilesAfterTheLastSlashWithoutQuery)
{
    struct Case { const char* path; const char* content; const char* mime; };
    const Case cases[] = {
        { "/",                       "<!doctype html>page", "text/html" },
        { "",                        "<!doctype html>page", "text/html" },
        { "/?a=1",                   "<!doctype html>page", "text/html" },
        { "/deep/folder/lw-host.js", "window.LWHost = {};", "text/javascript" },
        { "/lw-host.js?v=2",         "window.LWHost = {};", "text/javascript" },
        { "lw-host.js",              "window.LWHost = {};", "text/javascript" },
        // The last "/" lies inside the query, so the name sought is "y".
        { "/lw-host.js?x=/y",        "why",                 "application/octet-stream" },
        { "/page.htm",               "htm",                 "application/octet-stream" },
        { "/photo.jpeg",             "jpeg",                "application/octet-stream" },
        { "/mod.mjs",                "mjs",                 "application/octet-stream" },
        // Names match with case; endings are compared without it.
        { "/font.WOFF2",             "font",                "font/woff2" },
    };

    const auto table = fixtureTable();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto r = lw::serveResource (table, c.path);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (text (*r), c.content);
        EXPECT_EQ (r->mimeType, c.mime);
    }
}

TEST (ResourceProvider, UnknownNamesGetNothing)
{
    const auto table = fixtureTable();
    for (auto* path : { "/INDEX.HTML", "/Lw-Host.js", "/../index.html/..", "/index.html%00",
                        "/lw-host", "/missing.css", "/index.html#top" })
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (lw::serveResource (table, path).has_value());
    }

    EXPECT_FALSE (lw::serveResource (lw::ResourceTable {}, "/").has_value());
}

TEST (ResourceProvider, MimeTypesByEnding)
{
    struct Case { const char* name; const char* mime; };
    const Case cases[] = {
        { "index.html", "text/html" },        { "A.HTML", "text/html" },
        { "lw-kest.css", "text/css" },        { "x.js", "text/javascript" },
        { "f.woff2", "font/woff2" },          { "f.woff", "application/octet-stream" },
        { "i.png", "image/png" },             { "i.svg", "image/svg+xml" },
        { "i.jpg", "image/jpeg" },            { "i.jpeg", "application/octet-stream" },
        { "d.json", "application/json" },    { "x.mjs", "application/octet-stream" },
        { "p.htm", "application/octet-stream" }, { "noending", "application/octet-stream" },
        { "x.js.map", "application/octet-stream" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lw::mimeTypeForName (c.name), c.mime) << c.name;
}

TEST (ResourceProvider, ServesEveryEmbeddedFileWithItsBytes)
{
    const auto table = embeddedTable();
    ASSERT_GT (table.count, 0);

    for (int i = 0; i < table.count; ++i)
    {
        const juce::String fileName (table.sourceFileName (table.names[i]));
        SCOPED_TRACE (fileName);

        int size = 0;
        const auto* bytes = table.getResource (table.names[i], size);
        const auto r = lw::serveResource (table, "/" + fileName);

        ASSERT_TRUE (r.has_value());
        ASSERT_EQ ((int) r->data.size(), size);
        EXPECT_EQ (std::memcmp (r->data.data(), bytes, (size_t) size), 0);
        EXPECT_EQ (r->mimeType, lw::mimeTypeForName (fileName));
    }

    const auto root = lw::serveResource (table, "/");
    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->mimeType, "text/html");
}

TEST (ResourceProvider, MontserratWeightsShareOneFile)
{
    const auto table = embeddedTable();
    const auto regular = lw::serveResource (table, "/Montserrat-n400.woff2");
    if (! regular)
        GTEST_SKIP() << "the fonts are not installed in this build";

    EXPECT_EQ (regular->mimeType, "font/woff2");
    EXPECT_GT (regular->data.size(), 1000u);

    for (auto* weight : { "/Montserrat-n500.woff2", "/Montserrat-n600.woff2" })
    {
        const auto other = lw::serveResource (table, weight);
        ASSERT_TRUE (other.has_value()) << weight;
        EXPECT_EQ (other->data, regular->data) << weight;
        EXPECT_EQ (other->mimeType, "font/woff2");
    }
}
