#include "LwShellEditor.h"

#include "LwResourceProvider.h"
#include "LwShellProcessor.h"
#include "webview/LwWindowShowing.h"

namespace lw
{

namespace
{
    // The face's pages load their own files and nothing else: no connections out, frames,
    // forms, workers or plug-ins. Styles may be set from script (the face scales itself).
    constexpr const char* facePolicy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "font-src 'self'; connect-src 'self'; media-src 'self'; object-src 'none'; frame-src 'none'; "
        "worker-src 'none'; form-action 'none'; base-uri 'none'";

    // How long the web view's process is kept after the editor closes, for the next editor of
    // this library to open at once: a user who closes a plug-in's window often opens it again
    // soon. Kept, it costs memory (WebKit's processes), no CPU (its page is unloaded).
    constexpr int webViewKeptMs = 60 * 1000;

    juce::String runningExecutablePath()
    {
        // The host program (or the standalone program itself), not the plug-in's module.
        auto exe = juce::File ("/proc/self/exe").getLinkedTarget();
        if (exe.getFullPathName() == "/proc/self/exe")
            exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
        return exe.getFullPathName();
    }

    // Page events of which only the newest counts when many come at once: a window size, and
    // each parameter's value. Gestures, texts and engine messages all go through, in order.
    juce::String faceEventKey (const juce::String& eventId, const juce::var& payload)
    {
        if (eventId != "lw" || ! payload.isObject())
            return {};
        // Only events the bridge would act on may stand in for earlier ones.
        const auto t = payload["t"].toString();
        const auto& v = payload["v"];
        const bool number = v.isInt() || v.isInt64() || v.isDouble();
        if (t == "zoom" && (v.isInt() || v.isDouble()))
            return t;
        if (t == "set" && (number || v.isBool()))
            return "set:" + payload["id"].toString().substring (0, FaceBridge::maxIdLength);
        return {};
    }
}

juce::File ShellEditor::userDataFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (base.getFullPathName().isEmpty() || ! (base.isDirectory() || base.createDirectory()))
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);

    auto folder = webViewProfileFolder (base, hostTagFromPath (runningExecutablePath()), dpiTag());
    folder.createDirectory();
    return folder;
}

ShellEditor::ShellEditor (ShellProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      bridge (p, { [this] (const juce::var& state)
                   {
                       if (browser != nullptr)
                           browser->emitEventIfBrowserIsVisible ("lwState", state);
                   },
                   [this] { return fitScale(); },
                   [this] (int w, int h) { setSize (w, h); keepWindowOnScreen(); },
                   [this] { return clip; },
                   [this] { return browser != nullptr && browser->isPageShowing(); },
                   [this] { return windowFactor(); } }),
      windowFinder (WebViewWindowFinder::create())
{
    // Read before anything resizes the editor: applying the size limits already runs resized,
    // which would overwrite the stored scale with the smallest one.
    storedScale = processor.winScale.load();

    // What the display says (Xft.dpi, JUCE's scale, the work area) waits for the first native
    // window: asking it opens JUCE's X connection and desktop, about 12 ms the first time in a
    // process, which a host that makes the editor only to ask about it (a scan) must not pay.
    // Until then the editor has the size known without it, which is the final one on most
    // desktops; where the display changes it, the window is resized once as it opens.
    desktop = desktopScaleFrom (hostScale, juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}), 0.0);

    // Made visible with the first native window too: JUCE creates its desktop the first time
    // a component's visibility changes.
    browser = std::make_unique<WebView> (makeOptions());
    addChildComponent (*browser);

    setResizable (true, false);
    applySize();

    browser->goToURL (WebView::getResourceProviderRoot());
    startTimer (33);
}

// The size limits and the opening size, from the stored scale and what is known of the display.
void ShellEditor::applySize()
{
    const auto w = processor.descriptor.editorWidth;
    const auto h = processor.descriptor.editorHeight;

    const auto k = windowFactor();
    const int minW = roundHalfEven (((2 * w) / 5) * k), minH = roundHalfEven (((2 * h) / 5) * k);
    const int maxW = roundHalfEven (2 * w * k), maxH = roundHalfEven (2 * h * k);

    // Before the display is known, nothing limits the stored scale but its own range.
    auto scale = openingScale (storedScale, onDesktop ? fitScale() : 2.0);

    if (onDesktop)
    {
        setResizeLimits (minW, minH, maxW, maxH);
    }
    else if (auto* limits = getConstrainer())
    {
        // The same limits, without the framework's check of the current bounds (which asks
        // the desktop); the opening size is kept inside them here instead.
        limits->setSizeLimits (minW, minH, maxW, maxH);
        scale = juce::jlimit (0.4, 2.0, scale);
    }
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) w / h);

    const auto opening = scaledSize (w, h, scale * k);
    setSize (opening.x, opening.y);
}

void ShellEditor::parentHierarchyChanged()
{
    if (onDesktop || getPeer() == nullptr)
        return;

    // The first native window: now the display is asked, before the web view starts (its
    // children hear of the window after the editor).
    onDesktop = true;
    desktop = desktopScaleFrom (hostScale, juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
                                xftDpiFrom (webview::desktopResources()));
    applySize();
    if (browser != nullptr)
    {
        browser->setDisplayScale (desktop);
        browser->setVisible (true);
    }
}

ShellEditor::~ShellEditor()
{
    stopTimer();
    // The host must never be left holding a gesture the page opened.
    bridge.endOpenGestures();
    browser = nullptr;
}

WebView::Options ShellEditor::makeOptions()
{
    const auto* table = &processor.descriptor.resources;

    return WebView::Options{}
        .withUserDataFolder (userDataFolder())
        .withBackgroundColour (juce::Colour (backgroundColour))
        .withNativeIntegrationEnabled (true)
        .withDisplayScale (desktop)
        .withAccessibleName (processor.getName())
        .withContentSecurityPolicy (facePolicy)
        .withKeepPageLoadedWhenBrowserIsHidden (true)
        .withResourceProvider ([table] (const juce::String& path) -> std::optional<WebView::Resource>
                               {
                                   auto resource = serveResource (*table, path);
                                   if (! resource)
                                       return std::nullopt;
                                   return WebView::Resource { std::move (resource->data), resource->mimeType };
                               })
        .withEventListener ("lw", [this] (const juce::var& payload) { bridge.handleEvent (payload); })
        .withEventCoalescing (faceEventKey)
        // An LV2 host runs the framework's loop only while one of our UIs is open: a kept
        // process's time would not run out there, so an LV2 UI ends its process as it closes.
        .withProcessKeptFor (juce::PluginHostType::jucePlugInClientCurrentWrapperType == juce::AudioProcessor::wrapperType_LV2 ? 0 : webViewKeptMs);
}

void ShellEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void ShellEditor::resized()
{
    if (browser != nullptr)
        browser->setBounds (0, 0, roundHalfEven (getWidth() * browserScale), roundHalfEven (getHeight() * browserScale));

    // Narrower sizes are transient layouts of some hosts, not a scale the user chose. The
    // stored scale is the logical one: a project opens at the same size on any desktop.
    if (getWidth() > 50)
        processor.winScale.exchange ((double) getWidth() / (processor.descriptor.editorWidth * windowFactor()));

    ticksSinceResize = 0;
}

double ShellEditor::fitScale() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;

    if (isShowing())
        display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    std::optional<juce::Rectangle<int>> userArea;
    if (display != nullptr)
        // Without a window manager the work area can read as empty; the whole display is then
        // what the window may use.
        userArea = display->userArea.isEmpty() ? display->totalArea : display->userArea;

    return fitScaleFor (userArea, processor.descriptor.editorWidth, processor.descriptor.editorHeight) / windowFactor();
}

// The editor is sized in JUCE's pixels, which are already the display's scale times the device's
// (JUCE's own scaling on Linux, usually 1); the rest of the desktop's scale enlarges the editor.
// A host's scale is applied by JUCE itself (a transform), so it adds nothing here.
double ShellEditor::windowFactor() const
{
    if (std::abs (hostScale - 1.0) > 1.0e-3)
        return 1.0;
    double juceScale = 1.0;   // JUCE's own scale is 1 unless the display says otherwise
    if (onDesktop)
    {
        juceScale = juce::Desktop::getInstance().getGlobalScaleFactor();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            juceScale *= display->scale;
    }
    const auto k = desktop / (juceScale > 0.0 && std::isfinite (juceScale) ? juceScale : 1.0);
    return std::isfinite (k) ? juce::jlimit (0.25, 4.0, k) : 1.0;
}

void ShellEditor::setScaleFactor (float newScale)
{
    const auto logical = processor.winScale.load();
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    hostScale = newScale;
    desktop = desktopScaleFrom (hostScale, juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
                                onDesktop ? xftDpiFrom (webview::desktopResources()) : 0.0);
    if (browser != nullptr)
        browser->setDisplayScale (desktop);
    const auto size = scaledSize (processor.descriptor.editorWidth, processor.descriptor.editorHeight,
                                  openingScale (logical, onDesktop ? fitScale() : 2.0) * windowFactor());
    setSize (size.x, size.y);
}

// A window of our own (the standalone's) that grew from its top-left corner is moved back into
// the display's user area by as little as needed. A host's window is the host's business.
void ShellEditor::keepWindowOnScreen()
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    if (window == nullptr || ! window->isOnDesktop())
        return;

    const auto bounds = window->getBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return;

    const auto area = display->userArea.isEmpty() ? display->totalArea : display->userArea;
    const auto kept = keptInside (bounds, area);
    if (kept != bounds)
        window->setTopLeftPosition (kept.getPosition());
}

void ShellEditor::timerCallback()
{
    // Often for about five seconds after a resize, then about once a second.
    if (ticksSinceResize < 150 || ticksSinceResize % 30 == 0)
        measureVisibleShare();
    ++ticksSinceResize;

    const auto revision = processor.uiRevision.load();
    const auto withUi = revision != lastUiRevision;
    lastUiRevision = revision;

    bridge.tick (withUi);
}

void ShellEditor::measureVisibleShare()
{
    auto* peer = getPeer();
    if (peer == nullptr || browser == nullptr)
        return;

    const auto widths = windowFinder->find (peer->getNativeHandle());
    if (! widths)
        return;

    const auto share = lw::measureVisibleShare (*widths, browserScale, clip);
    browserScale = share.browserScale;
    clip = share.clip;

    if (share.resizeBrowser)
        browser->setBounds (0, 0, roundHalfEven (getWidth() * browserScale), roundHalfEven (getHeight() * browserScale));
}

} // namespace lw
