#pragma once

// The editor window's arithmetic, kept apart from any window so it can be checked on its own:
// how large the window may open on a display, its size at a scale, the web view's profile
// folder, and the correction that keeps the web view as wide as the editor.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace lw
{

/** Nearest integer, halves to even (1350.5 -> 1350, 829.5 -> 830). */
int roundHalfEven (double x) noexcept;

/** The largest window scale that fits a display's user area (logical pixels), never below
    0.4; 1.0 when there is no display or the answer is not finite. */
double fitScaleFor (std::optional<juce::Rectangle<int>> userArea, int editorWidth, int editorHeight) noexcept;

/** The scale a new editor opens at: a stored scale strictly inside (0.39, 2.01) capped by the
    fit, otherwise 1.0 capped by the fit. */
double openingScale (double storedScale, double fitScale) noexcept;

/** The designed size at a scale, each side rounded halves to even. */
juce::Point<int> scaledSize (int editorWidth, int editorHeight, double scale) noexcept;

/** The desktop's scale, from the first source that gives one: the host's scale factor (when
    it passed one other than 1), else GDK_SCALE (a whole number from 1), else Xft.dpi ÷ 96;
    1 when none does. Limited to 1 … 4. */
double desktopScaleFrom (double hostScale, const juce::String& gdkScale, double xftDpi) noexcept;

/** Xft.dpi from a resource text as X keeps it ("Xft.dpi:\t192" among other lines); 0 when absent. */
double xftDpiFrom (const juce::String& resources);

/** The window moved by as little as needed to lie inside area: a window larger than the area
    keeps its top-left corner in it (the title bar and the size menu stay reachable). */
juce::Rectangle<int> keptInside (juce::Rectangle<int> window, juce::Rectangle<int> area) noexcept;

/** Host tag for the profile folder: the executable's file name without its extension, only
    ASCII letters and digits, at most 40 characters. */
juce::String hostTagFromPath (const juce::String& executablePath, juce::juce_wchar separator = '/');

/** The tag of the display-scaling mode the editor runs in. On Linux the framework scales every
    window per display and nothing else changes how a host treats scaling, so the mode is always
    the per-monitor one, written as on other platforms. */
juce::String dpiTag();

/** <base>/Larkwend/WebView/<hostTag>-<dpiTag>. */
juce::File webViewProfileFolder (const juce::File& base, const juce::String& hostTag, const juce::String& dpiTagText);

/** Widths, in the system's pixels, of the editor's window and of the web view's outer and inner
    windows, as the window walk found them. */
struct WebViewWindowWidths
{
    int editor = 0, outer = 0, inner = 0;
};

/** Finds the web view's own windows under the editor's native window. Where the web view has
    no such windows (Linux: it is embedded as one foreign window), the answer is "none found". */
class WebViewWindowFinder
{
public:
    virtual ~WebViewWindowFinder() = default;
    virtual std::optional<WebViewWindowWidths> find (void* editorNativeWindow) = 0;

    /** The finder for this platform. */
    static std::unique_ptr<WebViewWindowFinder> create();
};

/** The result of one visible-share measure. */
struct VisibleShare
{
    double browserScale = 1.0;
    double clip = 1.0;
    bool resizeBrowser = false;   // the web view's bounds must follow the new browserScale
};

/** One visible-share step: a web view window narrower or wider than the editor corrects
    browserScale (when the result stays inside 0.4 to 4), otherwise the share of the page that
    shows becomes clip, 0.2 to 1. Widths below 50 change nothing. */
VisibleShare measureVisibleShare (const WebViewWindowWidths& widths, double browserScale, double clip) noexcept;

} // namespace lw
