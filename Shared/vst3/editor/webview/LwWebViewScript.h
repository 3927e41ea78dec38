#pragma once

// Text that crosses the page bridge: payloads written as JSON, JSON embedded in script, and
// the page's posted messages read back.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <utility>

namespace lw::webview
{

/** var as strict JSON on one line. Unlike JUCE 7's writer this never emits escapes that
    JSON.parse rejects (such as \a); void, undefined and non-finite numbers become null,
    methods and binary blocks are left out of objects (null in arrays). */
juce::String toJson (const juce::var& value);

/** text as a single-quoted script string literal that evaluates back to exactly text:
    backslash, quote and every control or line-breaking character (CR, LF, U+2028, U+2029)
    escaped, and "<" escaped so "</script>" cannot end an enclosing element. */
juce::String toScriptLiteral (const juce::String& text);

/** The script that raises eventId with payload in the page's bridge. */
juce::String emitByBackendScript (const juce::Identifier& eventId, const juce::var& payload);

/** The page's window.__JUCE__.initialisationData, as JSON. */
juce::String initialisationData (const juce::StringArray& registeredEventIds);

/** Bounds on JSON text from the other side, checked before the framework's parser (which
    recurses per level and keeps every value): far above anything the face sends. */
struct JsonLimits
{
    std::size_t maxBytes = 8u * 1024u * 1024u;
    int maxDepth = 64;
    std::size_t maxValues = 1u << 18;   ///< array elements and object members, all levels
};

/** True when text stays within limits, counted in one pass that reads strings as JSON does;
    only such text may go to the framework's JSON parser. */
bool isWithinJsonLimits (const juce::String& text, const JsonLimits& limits = {});

/** Reads a posted bridge message { eventId, payload }: the id and the payload (void when
    absent). Anything else gives no value. */
std::optional<std::pair<juce::String, juce::var>> parsePageMessage (const juce::String& text);

} // namespace lw::webview
