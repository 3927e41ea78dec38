#pragma once

// The page's bridge, injected into the top frame before the page's first script. The
// initialisation data (JSON) is appended by the caller as the argument of the final call.

namespace lw::webview
{

inline constexpr const char* bridgeScriptHead = R"js(
(function (initialisationData) {
  "use strict";
  var handler = window.webkit.messageHandlers.__JUCE__;
  var bridge = window.__JUCE__ || {};
  window.__JUCE__ = bridge;

  bridge.postMessage = function (text) { handler.postMessage (String (text)); };
  bridge.initialisationData = initialisationData;

  if (bridge.backend !== undefined)
    return;

  var listeners = new Map();   // id -> Map (n -> function), in the order added
  var nextToken = new Map();   // id -> next n

  bridge.backend = {
    addEventListener: function (id, fn) {
      var n = nextToken.get (id) || 0;
      nextToken.set (id, n + 1);
      if (! listeners.has (id))
        listeners.set (id, new Map());
      listeners.get (id).set (n, fn);
      return [id, n];
    },
    removeEventListener: function (token) {
      var forId = listeners.get (token[0]);
      if (forId !== undefined)
        forId.delete (token[1]);
    },
    emitEvent: function (id, obj) {
      var message = { eventId: id };
      if (obj !== undefined)
        message.payload = obj;
      bridge.postMessage (JSON.stringify (message));
    },
    emitByBackend: function (id, jsonText) {
      var forId = listeners.get (id);
      if (forId === undefined)
        return;
      var payload = JSON.parse (jsonText);
      Array.from (forId.values()).forEach (function (fn) { fn (payload); });
    }
  };
})
)js";

} // namespace lw::webview

namespace lw::webview
{

// Keeps the keyboard with the host, as a native plug-in window does: after a pointer action
// (press and release, a wheel turn, a menu choice) the focused element lets go and the
// process is asked to hand the keyboard back to the host's window. The page keeps it only
// while a typing field or an open list has the focus, or the user moved in with Tab.
inline constexpr const char* focusScript = R"js(
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.__lwFocus__;
  var viaTab = false, pressed = false, pending = false;
  var focusSettleMs = 150;

  function typing (el) {
    if (! el || el === document.body || el === document.documentElement) return false;
    if (el.isContentEditable) return true;
    if (el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
    if (el.tagName === "INPUT")
      return ! /^(button|checkbox|radio|range|reset|submit|image|color|file)$/i.test (el.type);
    return el.getAttribute ("role") === "listbox";
  }

  function check () {
    pending = false;
    if (pressed || ! document.hasFocus()) return;
    var el = document.activeElement;
    if (typing (el)) return;
    var nothing = ! el || el === document.body || el === document.documentElement;
    if (viaTab && ! nothing) return;
    if (! nothing && el.blur) el.blur();
    handler.postMessage ("release");
  }
  function later (ms) { if (! pending) { pending = true; setTimeout (check, ms || 0); } }

  addEventListener ("keydown", function (e) { if (e.key === "Tab") viaTab = true; }, true);
  addEventListener ("pointerdown", function () { viaTab = false; pressed = true; }, true);
  addEventListener ("pointerup", function () { pressed = false; later(); }, true);
  addEventListener ("pointercancel", function () { pressed = false; later(); }, true);
  addEventListener ("wheel", function () { viaTab = false; later(); }, { capture: true, passive: true });
  addEventListener ("focusin", function () { later(); }, true);
  addEventListener ("focusout", function () { later(); }, true);
  // A quick click can end before the window has the focus it asked for; the release waits
  // for it to come. The other way round, the focus a click brings can arrive before the
  // click itself: the check waits a moment for it, or it would let go of the keyboard that a
  // click on a value is about to type into.
  addEventListener ("focus", function (e) { if (e.target === window) later (focusSettleMs); });
}) ();
)js";

} // namespace lw::webview
