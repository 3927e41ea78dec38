#pragma once

// lw::WebView: the editor's web view on Linux.
//
// WebKitGTK never loads into the host: the view runs in a small process of ours
// ("lw-webview", shipped beside the module) that this component starts, talks to over a
// socket and embeds with XEmbed. The process starts when the view first has a native window
// (a host that makes an editor only to ask about it starts nothing); what is asked before
// that (the page to show, scripts) waits for it. If that process is missing, fails to start or dies, the
// component paints a short plain message instead and nothing else is affected.
//
// The shape follows the web browser component of newer JUCE versions: options with a
// resource provider served under getResourceProviderRoot(), a page bridge
// (window.__JUCE__) with named events in both directions, and script evaluation.
//
// Everything here runs on the message thread; listeners, the resource provider and
// evaluation callbacks are called there too.
//
// Display scale: by default the view now follows the window it is on (JUCE's platform scale
// times the desktop scale, which is what JUCE sizes the embedded window by). Pass
// withDisplayScale only to override that; a display's scale alone misses the desktop factor.
//
// Testing under a bare Xvfb (no window manager): JUCE 7 then sends atom 0 to the X server
// when it creates a window, and Xlib's default handler ends the process. Create the
// window-manager atoms first: tests/webview/e2e/WindowManagerAtoms.cpp does that (add it to
// the test's sources, link X11 and call createWindowManagerAtoms() before the first window).

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lw
{

class WebView : public juce::Component
{
public:
    /** One answer of the resource provider: the bytes and their MIME type. */
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    /** Called with the request path under the root ("/" for the root itself, query and
        fragment dropped, percent escapes kept). No value means "not found" (404). */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

    /** Called with the payload of a page event (void when the page sent none). */
    using EventListener = std::function<void (const juce::var& payload)>;

    /** Called with the script's result (parsed from its JSON form) and whether it ran
        without throwing. ok is false when the view is gone before an answer came. */
    using EvaluationCallback = std::function<void (const juce::var& result, bool ok)>;

    /** For events of which only the last one counts: a key (empty for events that must all
        arrive). Among the events that arrive together, one with the same key as a later one is
        dropped, unless an event with an empty key comes between them. */
    using CoalescingKey = std::function<juce::String (const juce::String& eventId, const juce::var& payload)>;

    enum class Status
    {
        starting,    ///< the process is launching; the background colour shows
        running,     ///< the page's view is embedded and live
        unavailable  ///< no view: missing executable, failed start, crash or garbage
    };

    class Options
    {
    public:
        Options withUserDataFolder (const juce::File& f) const         { auto o = *this; o.userDataFolder = f; return o; }
        Options withBackgroundColour (juce::Colour c) const            { auto o = *this; o.backgroundColour = c; return o; }
        Options withNativeIntegrationEnabled (bool on = true) const    { auto o = *this; o.nativeIntegration = on; return o; }
        Options withKeepPageLoadedWhenBrowserIsHidden (bool on = true) const { auto o = *this; o.keepPageLoaded = on; return o; }
        Options withResourceProvider (ResourceProvider p) const        { auto o = *this; o.resourceProvider = std::move (p); return o; }
        Options withEventListener (const juce::Identifier& eventId, EventListener l) const
        {
            auto o = *this;
            o.eventListeners.emplace_back (eventId, std::move (l));
            return o;
        }
        /** Device pixels per component pixel; the page is zoomed by it. 0 (the default):
            follow the window the view is on (JUCE's platform and desktop scale). */
        Options withDisplayScale (double s) const                      { auto o = *this; o.displayScale = s; return o; }
        /** The web-view executable to start. Default: the LW_WEBVIEW_HOST environment
            variable if set, else "lw-webview" beside the running module. */
        Options withHostExecutable (const juce::File& f) const         { auto o = *this; o.hostExecutable = f; return o; }
        /** How long to wait for the process to answer before showing the fallback. */
        Options withStartTimeout (int ms) const                        { auto o = *this; o.startTimeoutMs = ms; return o; }
        /** The name under which assistive technology finds the view's window (the plug-in's). */
        Options withAccessibleName (const juce::String& n) const       { auto o = *this; o.accessibleName = n; return o; }
        /** Starts the process at once rather than when the view first has a native window (a
            view to be shown later; a process driven without a display). */
        Options withEagerStart (bool on = true) const                  { auto o = *this; o.eagerStart = on; return o; }
        /** A Content-Security-Policy sent with every page the resource provider serves. */
        Options withContentSecurityPolicy (const juce::String& p) const { auto o = *this; o.contentPolicy = p; return o; }
        /** Keeps the process, its page unloaded and hidden, for ms after the view closes, for the
            next view with the same options to take (it loads its page afresh): reopening then
            skips the process's and WebKit's start. One process is kept at a time; it ends when
            its time is up, when JUCE shuts down and at the latest with the library. 0: never. */
        Options withProcessKeptFor (int ms) const                     { auto o = *this; o.keptForMs = ms; return o; }
        /** Lets a flood of page events that only the last one matters for cost one event. */
        Options withEventCoalescing (CoalescingKey k) const            { auto o = *this; o.coalescingKey = std::move (k); return o; }

        const juce::File& getUserDataFolder() const      { return userDataFolder; }
        juce::Colour getBackgroundColour() const         { return backgroundColour; }
        bool isNativeIntegrationEnabled() const          { return nativeIntegration; }
        bool keepsPageLoadedWhenHidden() const           { return keepPageLoaded; }
        const ResourceProvider& getResourceProvider() const { return resourceProvider; }
        const std::vector<std::pair<juce::Identifier, EventListener>>& getEventListeners() const { return eventListeners; }
        double getDisplayScale() const                   { return displayScale; }
        const juce::File& getHostExecutable() const      { return hostExecutable; }
        int getStartTimeout() const                      { return startTimeoutMs; }
        const CoalescingKey& getEventCoalescing() const  { return coalescingKey; }
        const juce::String& getAccessibleName() const    { return accessibleName; }
        const juce::String& getContentSecurityPolicy() const { return contentPolicy; }
        bool startsEagerly() const                       { return eagerStart; }
        int getProcessKeptFor() const                    { return keptForMs; }

    private:
        juce::File userDataFolder;
        juce::Colour backgroundColour { juce::Colours::white };
        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        ResourceProvider resourceProvider;
        std::vector<std::pair<juce::Identifier, EventListener>> eventListeners;
        double displayScale = 0.0;
        juce::File hostExecutable;
        int startTimeoutMs = 10000;
        CoalescingKey coalescingKey;
        juce::String accessibleName;
        juce::String contentPolicy;
        bool eagerStart = false;
        int keptForMs = 0;
    };

    WebView();
    explicit WebView (const Options& options);
    ~WebView() override;

    /** The address under which the resource provider answers: "juce://juce.backend/". */
    static juce::String getResourceProviderRoot();

    /** The executable that a WebView with these options would start. */
    static juce::File findHostExecutable (const Options& options);

    void goToURL (const juce::String& url);

    /** Raises eventId in the page (window.__JUCE__.backend listeners) with payload, but only
        while this component is showing and its window is mapped; nothing is queued. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** Whether emitEventIfBrowserIsVisible would deliver now: the page runs, the component
        shows and the window it is in is mapped. */
    bool isPageShowing() const;

    /** Runs script in the page; the callback, if any, gets its result. */
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = {});

    /** Changes the page zoom that matches the display's scale; 0 follows the window again. */
    void setDisplayScale (double scale);

    Status getStatus() const;
    bool isWebViewAvailable() const     { return getStatus() == Status::running; }

    /** The process id of the web-view process, or 0 when there is none (for tests). */
    int getProcessId() const;

    /** Frames from the process that are read but not handled yet (for tests). */
    int getNumPendingFrames() const;

    /** The steps of the web-view process's start, each as what and when (milliseconds since
        the epoch), in the order they happened. */
    using StartTimes = std::vector<std::pair<juce::String, double>>;

    /** Asks the process when the steps of its current start happened (for benchmarks); the
        callback gets an empty list when there is no answer. */
    void requestStartTimes (std::function<void (const StartTimes&)> callback);

    /** Called on the message thread whenever getStatus() changes. */
    std::function<void (Status)> onStatusChange;

    /** Ends the process kept for the next view, if there is one (for tests, and for a host
        that wants its memory back). */
    static void endKeptProcess();

    /** The process id of the process kept for the next view, or 0 (for tests). */
    static int getKeptProcessId();

    /** The text painted when no web view can be shown. */
    static juce::String unavailableMessage();

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebView)
};

} // namespace lw
