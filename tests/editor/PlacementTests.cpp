// The editor's window arithmetic without a window: fit to the display, opening size, the web
// view's profile folder and the visible-share correction.

#include "LwEditorPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr int designW = 900, designH = 560;

    juce::Point<int> openingSize (juce::Rectangle<int> userArea, double stored)
    {
        return lw::scaledSize (designW, designH, lw::openingScale (stored, lw::fitScaleFor (userArea, designW, designH)));
    }
}

TEST (EditorPlacement, FitScaleFollowsTheUserArea)
{
    EXPECT_NEAR (lw::fitScaleFor (juce::Rectangle<int> (0, 0, 1920, 1040), designW, designH), 0.86 * 1040 / 560, 1e-12);
    EXPECT_NEAR (lw::fitScaleFor (juce::Rectangle<int> (0, 0, 1280, 600), designW, designH), 0.86 * 600 / 560, 1e-12);
    // A tall narrow display is limited by its width.
    EXPECT_NEAR (lw::fitScaleFor (juce::Rectangle<int> (0, 0, 1000, 2000), designW, designH), 0.88 * 1000 / 900, 1e-12);
    // Never below 40 %, 1.0 without a display or with a degenerate editor.
    EXPECT_EQ (lw::fitScaleFor (juce::Rectangle<int> (0, 0, 100, 100), designW, designH), 0.4);
    EXPECT_EQ (lw::fitScaleFor (std::nullopt, designW, designH), 1.0);
    EXPECT_EQ (lw::fitScaleFor (juce::Rectangle<int> (0, 0, 0, 0), 0, 0), 1.0);
}

TEST (EditorPlacement, OpeningSizeFromStoredScaleAndDisplay)
{
    struct Case { int areaW, areaH; double stored; int w, h; };
    const Case cases[] = {
        { 1920, 1040, 0.0,   900,  560 },   // a new processor opens at its designed size
        { 1280,  600, 0.0,   829,  516 },   // ... or at the fit on a small display
        { 1920, 1080, 1.5,  1350,  840 },
        { 1535,  977, 1.5,  1350,  840 },   // just large enough for 1.5
        { 1280,  600, 1.5,   829,  516 },   // capped by the fit
        { 1920, 1080, 2.5,   900,  560 },   // out of range: treated as never set
        { 1280,  600, 2.5,   829,  516 },
        { 1920, 1080, 0.39,  900,  560 },
        { 1920, 1080, 0.5,   450,  280 },
        { 1920, 1080, std::numeric_limits<double>::quiet_NaN(), 900, 560 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.areaW) + "x" + juce::String (c.areaH) + " stored " + juce::String (c.stored));
        const auto size = openingSize ({ 0, 0, c.areaW, c.areaH }, c.stored);
        EXPECT_EQ (size.x, c.w);
        EXPECT_EQ (size.y, c.h);
    }
}

TEST (EditorPlacement, RoundsHalvesToEven)
{
    EXPECT_EQ (lw::roundHalfEven (1350.5), 1350);
    EXPECT_EQ (lw::roundHalfEven (1351.5), 1352);
    EXPECT_EQ (lw::roundHalfEven (829.49), 829);
    EXPECT_EQ (lw::roundHalfEven (0.5), 0);
    EXPECT_EQ (lw::roundHalfEven (2.5000001), 3);
    // 900 x 1.25 and 560 x 1.25 are exact; 560 x 0.75 = 420.
    EXPECT_EQ (lw::scaledSize (designW, designH, 1.25), juce::Point<int> (1125, 700));
    EXPECT_EQ (lw::scaledSize (designW, designH, 0.75), juce::Point<int> (675, 420));
}

TEST (EditorPlacement, HostTagFromExecutablePath)
{
    struct Case { const char* path; const char* tag; };
    const Case cases[] = {
        { "/opt/hosts/Host App 2.exe", "HostApp2" },
        { "/usr/bin/reaper", "reaper" },
        { "/usr/lib/bitwig-studio/bitwig-studio", "bitwigstudio" },
        { "/home/me/.local/bin/.carla", "carla" },        // a leading dot is no extension
        { "/opt/my.app/Ardour8", "Ardour8" },             // a dot in a folder is no extension
        { "/usr/bin/carla.x86_64.bin", "carlax8664" },   // only the last extension goes
        { "Plain", "Plain" },
        { "/usr/bin/Fenwild Murr Kest", "FenwildMurrKest" },
        { "/usr/bin/\xc3\xa9t\xc3\xa9", "t" },           // non-ASCII letters are dropped
        { "/", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lw::hostTagFromPath (juce::String::fromUTF8 (c.path)), c.tag) << c.path;

    EXPECT_EQ (lw::hostTagFromPath ("/x/" + juce::String::repeatedString ("ab", 30) + ".bin").length(), 40);
    EXPECT_EQ (lw::hostTagFromPath ("C:\\Hosts\\Host App 2.exe", '\\'), "HostApp2");
}

TEST (EditorPlacement, ProfileFolderPerHostAndDisplayMode)
{
    const juce::File base ("/home/me/.config");
    EXPECT_EQ (lw::webViewProfileFolder (base, "HostApp2", lw::dpiTag()).getFullPathName(),
               "/home/me/.config/Larkwend/WebView/HostApp2-dpi2");
    EXPECT_NE (lw::webViewProfileFolder (base, "reaper", "dpi2"), lw::webViewProfileFolder (base, "reaper", "dpi1"));
}

TEST (EditorPlacement, VisibleShareCorrectsWidthThenClips)
{
    struct Case { int editor, outer, inner; double scale, clip; double newScale, newClip; bool resize; };
    const Case cases[] = {
        { 1000,  800,  800, 1.0, 1.0, 1.25, 1.0, true  },   // web view too narrow: widen it, clip untouched
        { 1000,  800,  800, 1.0, 0.6, 1.25, 0.6, true  },
        {  900,  900, 1125, 1.0, 1.0, 1.0,  0.8, false },   // page laid out wider than it shows
        {  900,  900, 5000, 1.0, 1.0, 1.0,  0.2, false },   // 0.18 raised to the floor
        {  900,  900,  700, 1.0, 0.5, 1.0,  1.0, false },   // inner narrower than outer
        {  905,  900,  900, 1.0, 0.5, 1.0,  1.0, false },   // within 1.5 %: no correction
        { 1000,  200,  200, 1.0, 0.7, 1.0,  1.0, false },   // k = 5 is out of range: only clip
        {   40,  900,  900, 1.0, 0.7, 1.0,  0.7, false },   // too small to trust: nothing changes
        {  900,   49,  900, 1.0, 0.7, 1.0,  0.7, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.editor) + "/" + juce::String (c.outer) + "/" + juce::String (c.inner));
        const auto r = lw::measureVisibleShare ({ c.editor, c.outer, c.inner }, c.scale, c.clip);
        EXPECT_NEAR (r.browserScale, c.newScale, 1e-12);
        EXPECT_NEAR (r.clip, c.newClip, 1e-12);
        EXPECT_EQ (r.resizeBrowser, c.resize);
    }
}

TEST (EditorPlacement, EmbeddedWebViewHasNoWindowsToMeasure)
{
    int dummyWindow = 0;
    EXPECT_FALSE (lw::WebViewWindowFinder::create()->find (&dummyWindow).has_value());
}

TEST (EditorPlacement, GrownWindowIsMovedBackIntoTheUserAreaByAsLittleAsNeeded)
{
    struct Case { const char* what; juce::Rectangle<int> window, area; juce::Point<int> at; };
    const juce::Rectangle<int> screen (0, 0, 1600, 1000), panelled (0, 28, 1600, 972);
    const Case cases[] = {
        { "inside: left where it is",         { 100, 100, 900, 560 },   screen,   { 100, 100 } },
        { "150 % off the bottom right",       { 400, 300, 1350, 840 },  screen,   { 250, 160 } },
        { "off the right only",               { 500, 50, 1350, 840 },   screen,   { 250, 50 } },
        { "above a top panel",                { 10, 0, 900, 560 },      panelled, { 10, 28 } },
        { "off the left and the top",         { -80, -40, 900, 560 },   screen,   { 0, 0 } },
        { "larger than the area: top-left in", { 300, 200, 1800, 1120 }, screen,   { 0, 0 } },
        { "on a second display to the right", { 2900, 900, 900, 560 },  { 1600, 0, 1920, 1080 }, { 2620, 520 } },
        { "no area: unchanged",               { 4000, 4000, 900, 560 }, {},       { 4000, 4000 } },
    };

    for (const auto& c : cases)
    {
        const auto kept = lw::keptInside (c.window, c.area);
        EXPECT_EQ (kept.getPosition(), c.at) << c.what;
        EXPECT_EQ (kept.getWidth(), c.window.getWidth()) << c.what;
        EXPECT_EQ (kept.getHeight(), c.window.getHeight()) << c.what;
    }
}

TEST (EditorPlacement, DesktopScaleFromHostThenGdkThenXftDpi)
{
    struct Case { double host; const char* gdk; double dpi; double expected; };
    const Case cases[] = {
        { 1.0,  "",   0.0,   1.0 },    // nothing says a scale
        { 1.0,  "",   192.0, 2.0 },    // Xft.dpi alone
        { 1.0,  "",   144.0, 1.5 },
        { 1.0,  "2",  96.0,  2.0 },    // GDK_SCALE before Xft.dpi
        { 1.0,  "x",  192.0, 2.0 },    // GDK_SCALE that is no whole number: the next source
        { 1.0,  "0",  0.0,   1.0 },
        { 1.5,  "2",  192.0, 1.5 },    // the host's factor before everything
        { 9.0,  "",   0.0,   4.0 },    // limited
        { 1.0,  "",   48.0,  1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (lw::desktopScaleFrom (c.host, c.gdk, c.dpi), c.expected)
            << "host " << c.host << ", GDK_SCALE '" << c.gdk << "', Xft.dpi " << c.dpi;

    EXPECT_DOUBLE_EQ (lw::xftDpiFrom ("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
    EXPECT_DOUBLE_EQ (lw::xftDpiFrom ("Xcursor.size:\t24\n"), 0.0);
}
