// Text on the page bridge: payloads as strict JSON, that JSON inside a script literal, and
// the page's posted messages read back.

#include "webview/LwWebViewScript.h"

#include <gtest/gtest.h>

namespace
{

using namespace lw::webview;

// For literals with bytes beyond ASCII, which must be decoded explicitly as UTF-8.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

TEST (WebViewBridgeText, ScriptLiteralEscapesWhatWouldBreakIt)
{
    struct Case { juce::String text; const char* literal; };
    // Each literal is the whole expected text, its single quotes included. The line separators
    // U+2028 and U+2029 are escaped because older JavaScript ends a line at them even inside a
    // string. Writing < as \x3c keeps an HTML parser from seeing the end of the script or the
    // start of a comment in the text.
    const Case cases[] = {
        { "",                        "''" },
        { "plain {\"a\":1}",         "'plain {\"a\":1}'" },
        { "it's",                    "'it\\'s'" },
        { "back\\slash",             "'back\\\\slash'" },
        { "\\'",                     "'\\\\\\''" },
        { "a\nb\r\nc\td",            "'a\\nb\\r\\nc\\u0009d'" },
        { utf8 ("x\xe2\x80\xa8y\xe2\x80\xa9z"), "'x\\u2028y\\u2029z'" },
        { "</script><!--",           "'\\x3c/script>\\x3c!--'" },
        { juce::String::charToString (0x7f) + juce::String::charToString (1), "'\\u007f\\u0001'" },
        // Other non-ASCII text passes through as itself.
        { utf8 ("gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\x9b"), "'gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\x9b'" },
    };

    for (auto& c : cases)
        EXPECT_EQ (toScriptLiteral (c.text), utf8 (c.literal)) << c.text;
}

TEST (WebViewBridgeText, JsonIsStrictAndOnOneLine)
{
    auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> members) {
        // The var made from this pointer holds a reference to the object, which is freed with the
        // last var that refers to it.
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : members)
            o->setProperty (k, v);
        return juce::var (o);
    };

    // Mixes an array, a void value and an inner object; it serves as a row below and again for the
    // round trip at the end.
    const juce::var nested = object ({ { "list", juce::Array<juce::var> { 1, "two", false, juce::var() } },
                                       { "inner", object ({ { "k", 2.5 } }) } });

    struct Case { juce::var value; const char* json; };
    const Case cases[] = {
        { juce::var(),                              "null" },
        { juce::var::undefined(),                   "null" },
        { true,                                     "true" },
        { 42,                                       "42" },
        { (juce::int64) 1 << 40,                    "1099511627776" },
        { 0.25,                                     "0.25" },
        { std::numeric_limits<double>::infinity(),  "null" },
        { std::nan (""),                            "null" },
        // JUCE 7's own writer gives "\a" here, which JSON.parse refuses.
        { juce::String::charToString (7) + "\b\f\n\r\t\"\\/", "\"\\u0007\\b\\f\\n\\r\\t\\\"\\\\/\"" },
        { utf8 ("\xc3\xa9\xe2\x80\xa8\xf0\x9f\x8e\x9b"), "\"\\u00e9\\u2028\\ud83c\\udf9b\"" },
        { nested,                                   "{\"list\":[1,\"two\",false,null],\"inner\":{\"k\":2.5}}" },
        { object ({ { "f", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })) },
                    { "b", juce::var (juce::MemoryBlock (4)) },
                    { "kept", 1 } }),       "{\"kept\":1}" },
    };

    for (auto& c : cases)
    {
        const auto json = toJson (c.value);
        EXPECT_EQ (json, c.json);
        // A line break within a value must appear as an escape, and none may be added between
        // members.
        EXPECT_FALSE (json.containsAnyOf ("\n\r")) << json;
    }

    // What we write, JUCE reads back as the same value.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::fromString (toJson (nested))), juce::JSON::toString (nested));
}

TEST (WebViewBridgeText, EmitScriptAndInitialisationData)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("say", "it's </script>");
    // The payload passes through two layers: first it becomes JSON, then that JSON becomes a
    // script literal. The double quotes stay bare because the literal is single-quoted, while the
    // apostrophe and the < are escaped by the second layer.
    EXPECT_EQ (emitByBackendScript ("lwState", juce::var (o)),
               "window.__JUCE__.backend.emitByBackend ('lwState', '{\"say\":\"it\\'s \\x3c/script>\"}');");

    // The event ids keep the order they were given in; the other lists are present but empty.
    EXPECT_EQ (initialisationData ({ "lw", "other" }),
               "{\"__juce__platform\":[\"linux\"],\"__juce__functions\":[],"
               "\"__juce__registeredGlobalEventIds\":[\"lw\",\"other\"],"
               "\"__juce__sliders\":[],\"__juce__toggles\":[],\"__juce__comboBoxes\":[]}");
}

TEST (WebViewBridgeText, PageMessagesAreReadOrDropped)
{
    const auto good = parsePageMessage (R"({"eventId":"lw","payload":{"t":"set","id":"decay","v":50}})");
    ASSERT_TRUE (good.has_value());
    EXPECT_EQ (good->first, "lw");
    EXPECT_EQ (good->second["t"], juce::var ("set"));
    // The number 50 has no fraction and must come back as an integer, not a double.
    EXPECT_TRUE (good->second["v"].isInt());

    // The payload is optional: without one the message is still read, with a void value.
    const auto bare = parsePageMessage (R"({"eventId":"lw"})");
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->second.isVoid());

    // Covers text that is not JSON, valid JSON that is not an object, an eventId that is missing,
    // empty or not a string, and an object without its closing brace.
    const char* dropped[] = {
        "", "not json", "[1,2]", "\"lw\"", "42", "{}", R"({"payload":1})", R"({"eventId":5})",
        R"({"eventId":""})", R"({"eventId":null})", R"({"eventId":["lw"]})", R"({"eventId":"lw")",
    };
    for (auto* text : dropped)
        EXPECT_FALSE (parsePageMessage (text).has_value()) << text;
}

TEST (WebViewBridgeText, HostileJsonIsRefusedBeforeTheParser)
{
    // Nesting that would overflow the parser's stack, counted wherever it really nests (not
    // inside either kind of string the parser reads), and sizes beyond any face's message.
    auto message = [] (const juce::String& payload) { return "{\"eventId\":\"lw\",\"payload\":" + payload + "}"; };
    // A depth of 3 gives [[[]]], and many (3) gives [0,0,0].
    auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    auto many = [] (int n) { return "[" + juce::String::repeatedString ("0,", n - 1) + "0]"; };

    struct Case { const char* what; juce::String text; bool read; };
    // The message object is a level itself, so 63 brackets make 64 levels, the deepest that is
    // read, and 64 brackets make 65. In the single-quoted row, a count that knew only double
    // quotes would take everything between the two " characters for a string and miss the nesting.
    // The quarter million values take about half a megabyte, far less than the 3 MB text that is
    // read, so it is their number that is refused and not their size.
    const Case cases[] = {
        { "100 000 deep", message (nested (100000)), false },
        { "10 000 deep", message (nested (10000)), false },
        { "objects 100 000 deep", message (juce::String::repeatedString ("{\"a\":", 100000) + "1" + juce::String::repeatedString ("}", 100000)), false },
        { "63 deep inside the message", message (nested (63)), true },
        { "one past the limit", message (nested (64)), false },
        { "brackets inside a string", message ("\"" + juce::String::repeatedString ("[", 100000) + "\""), true },
        { "escaped quote does not end the string", message ("\"\\\"" + juce::String::repeatedString ("[", 1000) + "\""), true },
        { "nesting hidden behind a single-quoted quote", message ("['\"'," + nested (100000) + ",'\"']"), false },
        { "a quarter million values", message (many (1 << 18)), false },
        { "many values within the limit", message (many (100000)), true },
        { "over 8 MB", message ("\"" + juce::String::repeatedString ("x", 8 * 1024 * 1024) + "\""), false },
        { "3 MB of text", message ("\"" + juce::String::repeatedString ("x", 3 * 1024 * 1024) + "\""), true },
    };

    for (const auto& c : cases)
    {
        const auto read = parsePageMessage (c.text);
        EXPECT_EQ (read.has_value(), c.read) << c.what;
        // A refused message has no value to look into, so the event id is checked only for those
        // read.
        if (read.has_value())
        {
            EXPECT_EQ (read->first, "lw") << c.what;
        }
    }

    // Only the byte limit is lowered, the others keep their defaults: [1,2,3] is 7 bytes and fits
    // in 10, while [1,2,3,4,5] is 11, one too many.
    JsonLimits tight;
    tight.maxBytes = 10;
    EXPECT_TRUE (isWithinJsonLimits ("[1,2,3]", tight));
    EXPECT_FALSE (isWithinJsonLimits ("[1,2,3,4,5]", tight));
}

} // namespace
