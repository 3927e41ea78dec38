#include "LwEditorPlacement.h"

#include <cmath>

namespace lw
{

int roundHalfEven (double x) noexcept
{
    const auto down = std::floor (x);
    const auto diff = x - down;

    if (diff > 0.5 || (diff == 0.5 && std::fmod (down, 2.0) != 0.0))
        return (int) down + 1;

    return (int) down;
}

double fitScaleFor (std::optional<juce::Rectangle<int>> userArea, int editorWidth, int editorHeight) noexcept
{
    if (! userArea.has_value())
        return 1.0;

    // Leave a margin around the window: 12 % of the width and 14 % of the height.
    const auto s = std::min (0.88 * userArea->getWidth() / editorWidth,
                             0.86 * userArea->getHeight() / editorHeight);

    if (! std::isfinite (s))
        return 1.0;

    return std::max (s, 0.4);
}

double openingScale (double storedScale, double fitScale) noexcept
{
    // 0 means "never set"; anything outside the window's 40 % to 200 % range is not trusted.
    if (storedScale > 0.39 && storedScale < 2.01)
        return std::min (fitScale, storedScale);

    return std::min (fitScale, 1.0);
}

double desktopScaleFrom (double hostScale, const juce::String& gdkScale, double xftDpi) noexcept
{
    const auto limited = [] (double s) { return juce::jlimit (1.0, 4.0, s); };
    if (std::isfinite (hostScale) && hostScale > 0.0 && std::abs (hostScale - 1.0) > 1.0e-3)
        return limited (hostScale);
    const auto gdk = gdkScale.trim();
    if (gdk.isNotEmpty() && gdk.containsOnly ("0123456789") && gdk.getIntValue() >= 1)
        return limited (gdk.getIntValue());
    if (std::isfinite (xftDpi) && xftDpi > 0.0)
        return limited (xftDpi / 96.0);
    return 1.0;
}

double xftDpiFrom (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
        if (line.trimStart().startsWith ("Xft.dpi:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    return 0.0;
}

juce::Point<int> scaledSize (int editorWidth, int editorHeight, double scale) noexcept
{
    return { roundHalfEven (editorWidth * scale), roundHalfEven (editorHeight * scale) };
}

juce::Rectangle<int> keptInside (juce::Rectangle<int> window, juce::Rectangle<int> area) noexcept
{
    if (area.isEmpty())
        return window;

    auto x = window.getX(), y = window.getY();
    x = std::min (x, area.getRight() - window.getWidth());
    y = std::min (y, area.getBottom() - window.getHeight());
    x = std::max (x, area.getX());
    y = std::max (y, area.getY());
    return window.withPosition (x, y);
}

juce::String hostTagFromPath (const juce::String& executablePath, juce::juce_wchar separator)
{
    const auto b = executablePath.lastIndexOfChar (separator);
    const auto d = executablePath.lastIndexOfChar ('.');

    const auto stem = d > b + 1 ? executablePath.substring (b + 1, d)
                                : executablePath.substring (b + 1);

    juce::String tag;
    for (auto c : stem)
    {
        if (tag.length() == 40)
            break;

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            tag += c;
    }
    return tag;
}

juce::String dpiTag()
{
    return "dpi2";
}

juce::File webViewProfileFolder (const juce::File& base, const juce::String& hostTag, const juce::String& dpiTagText)
{
    return base.getChildFile ("Larkwend").getChildFile ("WebView").getChildFile (hostTag + "-" + dpiTagText);
}

namespace
{
    // The web view is one embedded foreign window; there are no browser-owned child windows to
    // measure, so clip and browserScale keep their values.
    struct EmbeddedWebViewFinder final : WebViewWindowFinder
    {
        std::optional<WebViewWindowWidths> find (void*) override { return std::nullopt; }
    };
}

std::unique_ptr<WebViewWindowFinder> WebViewWindowFinder::create()
{
    return std::make_unique<EmbeddedWebViewFinder>();
}

VisibleShare measureVisibleShare (const WebViewWindowWidths& w, double browserScale, double clip) noexcept
{
    VisibleShare result { browserScale, clip, false };

    if (w.editor < 50 || w.outer < 50 || w.inner < 50)
        return result;

    // The host and the web view may treat display scaling differently: size the web view so its
    // window comes out as wide as the editor's.
    const auto r = (double) w.editor / w.outer;
    if (std::abs (r - 1.0) > 0.015)
    {
        const auto k = r * browserScale;
        if (k > 0.4 && k < 4.0)
        {
            result.browserScale = k;
            result.resizeBrowser = true;
            return result;
        }
    }

    // The page inside can still be laid out wider than what shows: tell it the share.
    const auto c = std::min (w.outer, w.editor) / (double) w.inner;
    result.clip = c < 0.2 ? 0.2 : std::min (c, 1.0);
    return result;
}

} // namespace lw
