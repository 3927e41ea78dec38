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
