/*
 * Builds the script and JSON text that goes to the page and reads back what the page posts. On the
 * way out a var becomes JSON through writeJson, then a script literal through toScriptLiteral, and
 * emitByBackendScript wraps both in a call. On the way in parsePageMessage lets text reach the
 * JSON parser only after isWithinJsonLimits has passed it. The functions share no state between
 * calls.
 */
#include "LwWebViewScript.h"

#include <cmath>

namespace lw::webview
{

namespace
{
    void appendHex4 (juce::String& out, juce::juce_wchar unit)
    {
        out << "\\u" << juce::String::toHexString (static_cast<int> (unit)).paddedLeft ('0', 4);
    }

    // Writes c as \uXXXX, as a surrogate pair when it lies beyond the basic plane.
    void appendUnicodeEscape (juce::String& out, juce::juce_wchar c)
    {
        if (c > 0xffff)
        {
            const auto v = c - 0x10000;
            appendHex4 (out, static_cast<juce::juce_wchar> (0xd800 + (v >> 10)));
            appendHex4 (out, static_cast<juce::juce_wchar> (0xdc00 + (v & 0x3ff)));
        }
        else
        {
            appendHex4 (out, c);
        }
    }

    void writeJsonString (juce::String& out, const juce::String& text)
    {
        out << '"';
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\n': out << "\\n";  break;
                case '\r': out << "\\r";  break;
                case '\t': out << "\\t";  break;
                case '\b': out << "\\b";  break;
                case '\f': out << "\\f";  break;
                default:
                    // Non-ASCII goes out as escapes too: the text stays plain ASCII on its way
                    // through the script literal and the socket.
                    if (c < 0x20 || c >= 0x7f)
                        appendUnicodeEscape (out, c);
                    else
                        out << juce::String::charToString (c);
            }
        }
        out << '"';
    }

    // Appends v to out and calls itself for array elements and object members, so a value must not
    // contain itself or the recursion would not end.
    void writeJson (juce::String& out, const juce::var& v)
    {
        if (v.isString())
        {
            writeJsonString (out, v.toString());
        }
        else if (v.isBool())
        {
            out << (static_cast<bool> (v) ? "true" : "false");
        }
        else if (v.isInt() || v.isInt64())
        {
            out << juce::String (static_cast<juce::int64> (v));
        }
        else if (v.isDouble())
        {
            const auto d = static_cast<double> (v);
            // JSON has no notation for infinity or NaN; writing one would make the whole text
            // unparsable for the page.
            out << (std::isfinite (d) ? juce::JSON::toString (v, true) : juce::String ("null"));
        }
        else if (auto* array = v.getArray())
        {
            out << '[';
            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ',';
                writeJson (out, array->getReference (i));
            }
            out << ']';
        }
        else if (auto* object = v.getDynamicObject())
        {
            out << '{';
            bool first = true;
            for (auto& property : object->getProperties())
            {
                // Skipped before the comma is written, and without clearing first, so a left-out
                // member leaves no stray comma even when it comes first or last.
                if (property.value.isMethod() || property.value.isBinaryData())
                    continue;
                if (! first)
                    out << ',';
                first = false;
                writeJsonString (out, property.name.toString());
                out << ':';
                writeJson (out, property.value);
            }
            out << '}';
        }
        else
        {
            out << "null";
        }
    }
}

juce::String toJson (const juce::var& value)
{
    juce::String out;
    writeJson (out, value);
    return out;
}

juce::String toScriptLiteral (const juce::String& text)
{
    juce::String out;
    // Room for the quotes and a few escapes; only a starting size, since the string grows when
    // more characters need escaping.
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    out << '\'';
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '\\': out << "\\\\"; break;
            case '\'': out << "\\'";  break;
            case '\n': out << "\\n";  break;
            case '\r': out << "\\r";  break;
            // The script engine reads \x3c back as "<", so the value is unchanged while the source
            // text holds no tag.
            case '<':  out << "\\x3c"; break;
            default:
                // Other non-ASCII characters pass through unescaped here, unlike in
                // writeJsonString.
                if (c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029)
                    appendUnicodeEscape (out, c);
                else
                    out << juce::String::charToString (c);
        }
    }
    out << '\'';
    return out;
}

juce::String emitByBackendScript (const juce::Identifier& eventId, const juce::var& payload)
{
    // The payload is escaped twice on purpose, as the page receives it as a string of JSON. A line
    // feed in a payload string becomes \n in the JSON and \\n in the literal; evaluating the
    // script turns it back into \n, ready for a JSON parser.
    return "window.__JUCE__.backend.emitByBackend (" + toScriptLiteral (eventId.toString())
         + ", " + toScriptLiteral (toJson (payload)) + ");";
}

juce::String initialisationData (const juce::StringArray& registeredEventIds)
{
    // An explicit empty array, because a void var would be written as null instead of [].
    auto empty = [] { return juce::var (juce::Array<juce::var>()); };

    juce::Array<juce::var> ids;
    for (auto& id : registeredEventIds)
        ids.add (id);

    // The object is reference-counted: the var made in the return statement takes hold of it and
    // frees it once the JSON is written.
    auto* data = new juce::DynamicObject();
    data->setProperty ("__juce__platform", juce::Array<juce::var> { juce::var ("linux") });
    data->setProperty ("__juce__functions", empty());
    data->setProperty ("__juce__registeredGlobalEventIds", ids);
    data->setProperty ("__juce__sliders", empty());
    data->setProperty ("__juce__toggles", empty());
    data->setProperty ("__juce__comboBoxes", empty());
    return toJson (juce::var (data));
}

bool isWithinJsonLimits (const juce::String& text, const JsonLimits& limits)
{
    if (text.getNumBytesAsUTF8() > limits.maxBytes)
        return false;

    // The framework's parser also takes single-quoted strings: brackets inside either kind
    // are text, outside both they nest.
    int depth = 0;
    // Counts one per opening bracket, which stands for its first element, and one per comma:
    // [1,2,3] gives 1 + 2 = 3, and [[1],[2]] gives 3 + 1 = 4. An empty container still counts as
    // one.
    std::size_t values = 0;
    // Holds the character that opened the current string, or 0 outside strings, so that an
    // apostrophe inside a double-quoted string does not end it.
    char quote = 0;
    bool escaped = false;

    // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or above
    // and cannot be mistaken for a quote, bracket or comma.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            if (escaped)          escaped = false;
            else if (c == '\\')  escaped = true;
            else if (c == quote)  quote = 0;
            continue;
        }

        switch (c)
        {
            case '"': case '\'': quote = c; break;
            case '[': case '{':
                // With the default limits, 64 nested brackets pass and the 65th stops the scan at
                // once.
                if (++depth > limits.maxDepth || ++values > limits.maxValues)
                    return false;
                break;
            case ']': case '}': --depth; break;
            case ',':
                if (++values > limits.maxValues)
                    return false;
                break;
            default: break;
        }
    }
    return true;
}

std::optional<std::pair<juce::String, juce::var>> parsePageMessage (const juce::String& text)
{
    juce::var parsed;
    // The order matters: the limits are checked first, and the short circuit keeps text that fails
    // them away from the recursive parser.
    if (! isWithinJsonLimits (text) || juce::JSON::parse (text, parsed).failed())
        return std::nullopt;

    // The pointer and the id reference below belong to parsed, which has to outlive both.
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    // A missing eventId comes back as a void var, which the isString test turns away along with
    // numbers and objects.
    const auto& id = object->getProperty ("eventId");
    if (! id.isString() || id.toString().isEmpty())
        return std::nullopt;

    return std::make_pair (id.toString(), object->getProperty ("payload"));
}

} // namespace lw::webview
