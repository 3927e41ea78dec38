#pragma once

// The plug-in's editor: one web view showing the face, filling the window. It decides the
// window's size and scale, keeps the web view as wide as the window, and every 33 ms pushes
// the processor's state to the page through the face bridge.

#include "LwEditorPlacement.h"
#include "LwFaceBridge.h"
#include "webview/LwWebView.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lw
{

class ShellProcessor;

class ShellEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff050506;

    explicit ShellEditor (ShellProcessor& processor);
    ~ShellEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** The largest window scale that fits the display the editor is on. */
    double fitScale() const;

    /** A host's display scale (VST3 content scale): the window and the page follow it. */
    void setScaleFactor (float newScale) override;

    /** Device pixels per design pixel at 100 %: the host's scale where it gave one, else
        GDK_SCALE, else Xft.dpi ÷ 96. */
    double desktopScale() const noexcept         { return desktop; }

    /** Sends the state snapshot to the page (after its "ready"). */
    void pushState (bool withUi)                 { bridge.pushState (withUi); }

    /** The web view, for tests that drive the page. */
    WebView* getWebView() const noexcept         { return browser.get(); }
    const FaceBridge& getBridge() const noexcept { return bridge; }

    /** The web view's profile folder for this host and display mode, created if missing. */
    static juce::File userDataFolder();

private:
    void timerCallback() override;
    double windowFactor() const;   // the editor's pixels per design pixel at a window scale of 1
    void applySize();
    void measureVisibleShare();
    void keepWindowOnScreen();
    WebView::Options makeOptions();

    ShellProcessor& processor;
    FaceBridge bridge;
    std::unique_ptr<WebView> browser;
    std::unique_ptr<WebViewWindowFinder> windowFinder;
    int lastUiRevision = -1;
    int ticksSinceResize = 0;
    double browserScale = 1.0;
    double clip = 1.0;
    double hostScale = 1.0;
    double desktop = 1.0;
    double storedScale = 0.0;      // the processor's winScale when the editor was made
    bool onDesktop = false;        // the editor has had a native window: the display is known

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellEditor)
};

} // namespace lw
