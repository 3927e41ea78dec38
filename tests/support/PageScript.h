#pragma once

// Script run in the page of an lw::WebView, waited for on the message loop: how the window
// tests ask the page what it shows and make it act.

#include "MessageLoop.h"
#include "webview/LwWebView.h"

#include <memory>
#include <utility>

namespace lw::test
{

// The script's result and whether it ran; { void, false } when no answer came within ms. An
// answer that comes later lands nowhere.
inline std::pair<juce::var, bool> evaluateAndWait (lw::WebView& view, const juce::String& script, int ms = 20000)
{
    struct Answer { bool done = false, ok = false; juce::var result; };
    auto answer = std::make_shared<Answer>();
    view.evaluateJavascript (script, [answer] (const juce::var& r, bool ok) {
        answer->result = r;
        answer->ok = ok;
        answer->done = true;
    });
    pumpUntil ([&] { return answer->done; }, ms);
    return { answer->result, answer->ok };
}

} // namespace lw::test
