/*
 * Stands in for a web view with a plain component that shows a message. It keeps the options it
 * was given, paints their background colour with the message on it, and reports itself
 * unavailable. Loading a page, emitting events and setting the scale have no effect.
 */
#include "LwWebView.h"

namespace lw
{

class WebView::Impl
{
public:
    explicit Impl (const Options& o) : options (o) {}
    Options options;
};

WebView::WebView (const Options& options) : impl (std::make_unique<Impl> (options))
{
    setOpaque (true);
}

WebView::WebView() : WebView (Options{}) {}

WebView::~WebView() = default;

juce::String WebView::getResourceProviderRoot() { return "juce://juce.backend/"; }
juce::File WebView::findHostExecutable (const Options& options) { return options.getHostExecutable(); }
void WebView::goToURL (const juce::String&) {}
void WebView::emitEventIfBrowserIsVisible (const juce::Identifier&, const juce::var&) {}
// The callback runs before this returns, with an empty result and false, so a caller waiting for
// an answer still gets one.
void WebView::evaluateJavascript (const juce::String&, EvaluationCallback callback)
{
    if (callback)
        callback ({}, false);
}
void WebView::setDisplayScale (double) {}
WebView::Status WebView::getStatus() const { return Status::unavailable; }
int WebView::getProcessId() const { return 0; }
juce::String WebView::unavailableMessage() { return "The editor's web view is not available."; }

void WebView::paint (juce::Graphics& g)
{
    g.fillAll (impl->options.getBackgroundColour());
    // Derived from the background, so the message stands out on light and dark colours alike.
    g.setColour (impl->options.getBackgroundColour().contrasting (0.6f));
    g.drawFittedText (unavailableMessage(), getLocalBounds().reduced (16), juce::Justification::centred, 3);
}

void WebView::resized() {}
void WebView::visibilityChanged() {}
void WebView::parentHierarchyChanged() {}

} // namespace lw
