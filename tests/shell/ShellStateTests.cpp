// Saved state: the "LWPLUGIN" document in the framework's XML-in-binary container, its round
// trip, its byte layout, what a restore takes from partial documents, and that foreign or
// damaged data changes nothing.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <string>

using namespace lw::test;
using lw::ShellProcessor;

namespace
{
    juce::MemoryBlock save (ShellProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::String documentOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    /** A container around any text, with the length field as given (default: the text's). */
    juce::MemoryBlock container (const juce::String& text, juce::int64 length = -1)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        const auto bytes = text.toRawUTF8();
        const auto size = (int) text.getNumBytesAsUTF8();
        out.writeInt ((int) (length < 0 ? size : length));
        out.write (bytes, (size_t) size);
        out.writeByte (0);
        out.flush();
        return block;
    }

    void restore (ShellProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // A processor away from its defaults, to show what a restore changes and what it keeps.
    struct Moved
    {
        ShellProcessor p { makeTestDescriptor };
        Moved()
        {
            setPlain (p, "decay", 9.0f);
            setPlain (p, "mix", 80.0f);
            setPlain (p, "bypass", 1.0f);
            p.setUiText ("before");
            p.winScale = 2.0;
            testEngineOf (p).loadedState = "untouched";
        }
    };

    const char* fullDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<LWPLUGIN ui="face" winScale="1.25" eng="engine text">
  <PARAM id="decay" value="4.5"/>
  <PARAM id="mix" value="12"/>
  <PARAM id="bypass" value="0"/>
</LWPLUGIN>)";
}

TEST (SavedState, RoundTripRestoresEveryValueAndTheFaceText)
{
    Moved source;
    source.p.setUiText ("{\"size\":\"L\"} <&> \xc3\xa9");
    source.p.winScale = 1.5;
    testEngineOf (source.p).stateToSave = "eng-v1;7";
    const auto block = save (source.p);

    ShellProcessor target (makeTestDescriptor);
    restore (target, block);

    for (const auto* id : { "decay", "mix", "bypass" })
        EXPECT_FLOAT_EQ (plain (target, id), plain (source.p, id)) << id;
    EXPECT_EQ (target.getUiText(), source.p.getUiText());
    EXPECT_EQ (target.winScale.load(), 1.5);
    EXPECT_EQ (testEngineOf (target).loadedState, "eng-v1;7");
    EXPECT_EQ (target.uiRevision.load(), 1);

    // Saving changes nothing live, and saving again gives the same bytes.
    EXPECT_EQ (save (source.p), block);
    EXPECT_FALSE (source.p.parameters.state.hasProperty ("ui"));
}

TEST (SavedState, FreshInstanceWritesTheContainerLayout)
{
    ShellProcessor p (makeTestDescriptor);
    const auto block = save (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (juce::String ((const char*) bytes, 4), "VC2!");
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto doc = documentOf (block);
    EXPECT_TRUE (doc.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (doc.containsChar ('\n'));
    EXPECT_EQ ((size_t) doc.getNumBytesAsUTF8(), length);

    const auto xml = juce::parseXML (doc);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "LWPLUGIN");
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "ui");
    EXPECT_EQ (xml->getAttributeValue (0), "");
    EXPECT_EQ (xml->getAttributeName (1), "eng");
    EXPECT_FALSE (xml->hasAttribute ("winScale"));

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids, juce::StringArray ({ "bypass", "decay", "mix" }));   // the framework's order: by id
    EXPECT_EQ (xml->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 2.2f);

    p.winScale = 1.5;
    const auto scaled = juce::parseXML (documentOf (save (p)));
    EXPECT_EQ (scaled->getAttributeName (1), "winScale");
    EXPECT_EQ (scaled->getDoubleAttribute ("winScale"), 1.5);
}

TEST (SavedState, RestoreRules)
{
    const auto text = juce::String (fullDocument);
    struct Expect { float decay, mix, bypass; const char* ui; double winScale; const char* eng; int revision; };
    const Expect unchanged { 9.0f, 80.0f, 1.0f, "before", 2.0, "untouched", 0 };
    const Expect full { 4.5f, 12.0f, 0.0f, "face", 1.25, "engine text", 1 };

    struct Case { const char* what; juce::MemoryBlock block; Expect expect; };
    auto withText = [&] (const juce::String& from, const juce::String& to) { return container (text.replace (from, to)); };
    auto raw = [] (std::initializer_list<unsigned char> bytes) { return juce::MemoryBlock (std::data (bytes), bytes.size()); };

    const Case cases[] = {
        { "complete", container (text), full },
        { "root tag in lower case", withText ("LWPLUGIN", "lwplugin"), full },
        { "no PARAM for mix", withText ("<PARAM id=\"mix\" value=\"12\"/>", ""), { 4.5f, 80.0f, 0.0f, "face", 1.25, "engine text", 1 } },
        { "PARAM without value", withText ("id=\"mix\" value=\"12\"", "id=\"mix\""), { 4.5f, 80.0f, 0.0f, "face", 1.25, "engine text", 1 } },
        { "value out of range", withText ("value=\"4.5\"", "value=\"1e9\""), { 20.0f, 12.0f, 0.0f, "face", 1.25, "engine text", 1 } },
        { "value below range", withText ("value=\"4.5\"", "value=\"-5\""), { 0.2f, 12.0f, 0.0f, "face", 1.25, "engine text", 1 } },
        { "value not a number", withText ("value=\"4.5\"", "value=\"nan\""), { 9.0f, 12.0f, 0.0f, "face", 1.25, "engine text", 1 } },
        { "no ui", withText ("ui=\"face\"", ""), { 4.5f, 12.0f, 0.0f, "", 1.25, "engine text", 1 } },
        { "no eng", withText ("eng=\"engine text\"", ""), { 4.5f, 12.0f, 0.0f, "face", 1.25, "", 1 } },
        { "no winScale", withText ("winScale=\"1.25\"", ""), { 4.5f, 12.0f, 0.0f, "face", 2.0, "engine text", 1 } },
        { "winScale not a number", withText ("winScale=\"1.25\"", "winScale=\"wide\""), { 4.5f, 12.0f, 0.0f, "face", 0.0, "engine text", 1 } },
        { "unknown ids", withText ("<PARAM id=\"bypass\"", "<PARAM id=\"later\" value=\"3\"/><PARAM id=\"bypass\""), full },
        { "length beyond the data", container (text, 1 << 30), full },
        { "12 bytes, length 0", raw ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0, '<', 'a', '/', '>' }), unchanged },
        { "negative length", container (text, 0xfffffff0), unchanged },
        { "8 bytes", raw ({ 0x56, 0x43, 0x32, 0x21, 5, 0, 0, 0 }), unchanged },
        { "empty", juce::MemoryBlock(), unchanged },
        { "other magic", [&] { auto b = container (text); static_cast<char*> (b.getData())[0] = 'W'; return b; }(), unchanged },
        { "foreign XML", container ("<?xml version=\"1.0\"?><VST3STATE gain=\"1\"/>"), unchanged },
        { "plain text", container ("decay=4.5 mix=12"), unchanged },
        { "cut short", container (text.substring (0, text.length() / 2)), unchanged },
        { "bare XML without container", [&] { juce::MemoryBlock b; b.append (text.toRawUTF8(), text.getNumBytesAsUTF8()); return b; }(), unchanged },
    };

    for (const auto& c : cases)
    {
        Moved m;
        restore (m.p, c.block);
        const auto& e = c.expect;
        EXPECT_NEAR (plain (m.p, "decay"), e.decay, 1.0e-4f) << c.what;
        EXPECT_NEAR (plain (m.p, "mix"), e.mix, 1.0e-4f) << c.what;
        EXPECT_EQ (plain (m.p, "bypass"), e.bypass) << c.what;
        EXPECT_EQ (m.p.getUiText(), e.ui) << c.what;
        EXPECT_EQ (m.p.winScale.load(), e.winScale) << c.what;
        EXPECT_EQ (testEngineOf (m.p).loadedState, e.eng) << c.what;
        EXPECT_EQ (m.p.uiRevision.load(), e.revision) << c.what;
    }
}

TEST (SavedState, RestoredDocumentKeepsItsShapeOnTheNextSave)
{
    Moved m;
    const auto doc = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>)")
                   + R"(<LWPLUGIN eng="e" extra="kept" ui="u"><PARAM id="mix" value="50"/><PARAM id="later" value="3"/><PARAM id="decay" value="1"/></LWPLUGIN>)";
    restore (m.p, container (doc));
    m.p.setUiText ("new face");

    const auto xml = juce::parseXML (documentOf (save (m.p)));
    ASSERT_NE (xml, nullptr);
    juce::StringArray attributes, ids;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i));
    for (auto* child : xml->getChildIterator())
        ids.add (child->getStringAttribute ("id"));

    EXPECT_EQ (attributes, juce::StringArray ({ "eng", "extra", "ui", "winScale" }));
    EXPECT_EQ (xml->getStringAttribute ("ui"), "new face");
    EXPECT_EQ (ids, juce::StringArray ({ "mix", "later", "decay", "bypass" }));
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass")->getDoubleAttribute ("value"), 1.0);
}

TEST (SavedState, DamagedBlocksNeverCrashAndChangeNothing)
{
    // Thousands of blocks: random bytes, valid blocks cut short or with bits flipped, and
    // containers around random documents. A block that the processor refuses (the restore
    // counter stays) must leave the state byte for byte as it was; one it takes must leave
    // every value finite and in range.
    juce::Random random (20261220);
    Moved m;
    testEngineOf (m.p).stateToSave = "engine";
    const auto valid = save (m.p);

    auto randomDocument = [&]
    {
        const char* ids[] = { "decay", "mix", "bypass", "x", "" };
        const char* values[] = { "1", "-1e40", "1e40", "nan", "inf", "abc", "", "0.5", "1e-45", "7" };
        juce::String doc = random.nextBool() ? "<LWPLUGIN" : "<lwPlugin";
        if (random.nextBool()) doc << " ui=\"" << juce::String::repeatedString ("x", random.nextInt (20)) << "\"";
        if (random.nextBool()) doc << " winScale=\"" << values[random.nextInt (10)] << "\"";
        doc << ">";
        for (int i = random.nextInt (6); --i >= 0;)
            doc << "<PARAM id=\"" << ids[random.nextInt (5)] << "\" value=\"" << values[random.nextInt (10)] << "\"/>";
        return doc + "</" + (random.nextBool() ? "LWPLUGIN" : "lwPlugin") + ">";
    };

    int refused = 0, taken = 0;
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block;
        switch (round % 4)
        {
            case 0:
                block.setSize ((size_t) random.nextInt (64));
                random.fillBitsRandomly (block.getData(), block.getSize());
                if (block.getSize() >= 4 && random.nextBool())
                    std::memcpy (block.getData(), "VC2!", 4);
                break;
            case 1:
                block = valid;
                block.setSize ((size_t) random.nextInt ((int) valid.getSize()));
                break;
            case 2:
                block = valid;
                for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                    static_cast<unsigned char*> (block.getData())[random.nextInt ((int) block.getSize())] ^= (unsigned char) (1 << random.nextInt (8));
                break;
            default:
                block = container (randomDocument());
                break;
        }

        const auto before = save (m.p);
        const int revision = m.p.uiRevision.load();
        restore (m.p, block);

        if (m.p.uiRevision.load() == revision)
        {
            ++refused;
            ASSERT_EQ (save (m.p), before) << "round " << round;
        }
        else
        {
            ++taken;
            for (const auto* id : { "decay", "mix", "bypass" })
            {
                const auto v = plain (m.p, id);
                const auto& range = m.p.parameters.getParameter (id)->getNormalisableRange();
                ASSERT_TRUE (std::isfinite (v) && v >= range.start && v <= range.end) << id << " round " << round;
            }
            ASSERT_TRUE (std::isfinite (m.p.winScale.load()));
        }
    }

    // Both outcomes were exercised.
    EXPECT_GT (refused, 0);
    EXPECT_GT (taken, 0);
}

namespace
{
    // Bounds on time are for a loaded machine; the sanitizers' builds run many times slower.
   #if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr double slowdown = 10.0;
   #else
    constexpr double slowdown = 1.0;
   #endif

    juce::String repeated (const juce::String& s, int times)   { return juce::String::repeatedString (s, times); }

    /** A container around raw bytes (for text that is not valid UTF-8). */
    juce::MemoryBlock containerOfBytes (const std::string& bytes)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.writeByte (0);
        out.flush();
        return block;
    }

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    std::string rootWith (const std::string& attributes, const std::string& children)
    {
        return declaration + "<LWPLUGIN ui=\"u\" eng=\"e\"" + attributes + ">" + children
             + "<PARAM id=\"decay\" value=\"1\"/></LWPLUGIN>";
    }

    std::string times (const std::string& s, int n)
    {
        std::string out;
        out.reserve (s.size() * (size_t) n);
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    }

    std::string numbered (const char* before, const char* after, int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += before + std::to_string (i) + after;
        return out;
    }

    double millisecondsOf (const std::function<void()>& f)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        f();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

TEST (SavedState, HostileDocumentsAreRefusedQuicklyAndChangeNothing)
{
    // Each refused document must leave the processor exactly as it was, and the next save as
    // small and quick as before. Documents at the limits are still taken, and quickly: the
    // limits are far above any real state, not a cut into them.
    const std::string nested = "<PARAM id=\"decay\" value=\"1\">";
    struct Case { const char* what; std::string document; bool taken; };
    const Case cases[] = {
        { "nested 50 000 deep", rootWith ("", times ("<a>", 50000) + times ("</a>", 50000)), false },
        { "nested 10 000 deep", rootWith ("", times ("<a>", 10000) + times ("</a>", 10000)), false },
        { "nested one past the limit", rootWith ("", times ("<a>", 8) + times ("</a>", 8)), false },
        { "nested to the limit", rootWith ("", times ("<a>", 7) + times ("</a>", 7)), true },
        { "17 MB of attributes", rootWith (numbered (" a", "=\"1234567890\"", 1000000), ""), false },
        { "80 000 root attributes", rootWith (numbered (" a", "=\"1\"", 80000), ""), false },
        { "65 root attributes", rootWith (numbered (" a", "=\"1\"", 63), ""), false },
        { "64 root attributes", rootWith (numbered (" a", "=\"1\"", 62), ""), true },
        { "a million &amp;", rootWith (" x=\"" + times ("&amp;", 1000000) + "\"", ""), false },
        { "too many entities", rootWith (" x=\"" + times ("&amp;", 12000) + "\" y=\"" + times ("&lt;", 5000) + "\"", ""), false },
        { "entities to the limit", rootWith (" x=\"" + times ("&quot;", 10000) + "\" y=\"" + times ("&#10;", 6380) + "\"", ""), true },
        { "100 MB of unknown children", rootWith ("", times ("<PARAM id=\"x\" value=\"" + std::string (1000, '7') + "\"/>", 100000)), false },
        { "a million children with one id", rootWith ("", times ("<PARAM id=\"decay\" value=\"2\"/>", 1000000)), false },
        { "513 children", rootWith ("", times ("<PARAM id=\"decay\" value=\"2\"/>", 512)), false },
        { "512 children", rootWith ("", times ("<PARAM id=\"decay\" value=\"2\"/>", 511)), true },
        { "1025 elements", rootWith ("", times ("<a>" + times ("<b/>", 255) + "</a>", 4)), false },
        { "a value of 70 000 bytes", rootWith (" x=\"" + std::string (70000, 'v') + "\"", ""), false },
        { "256 KB at the limit", rootWith (numbered (" x", ("=\"" + std::string (52000, 'v') + "\"").c_str(), 5), ""), true },
        { "over 256 KB", rootWith (numbered (" x", ("=\"" + std::string (52500, 'v') + "\"").c_str(), 5), ""), false },
        { "cut inside a UTF-8 character", declaration + "<LWPLUGIN ui=\"caf\xc3", false },
        { "UTF-8 lead byte before the quote", rootWith (" x=\"caf\xc3\"", ""), false },
        { "stray continuation byte", rootWith (" x=\"\x80\"", ""), false },
        { "overlong slash", rootWith (" x=\"\xc0\xaf\"", ""), false },
        { "encoded surrogate, as a lone one in a face text is saved", rootWith (" x=\"\xed\xa0\x80\"", ""), true },
        { "above U+10FFFF", rootWith (" x=\"\xf4\x90\x80\x80\"", ""), false },
        { "four-byte character", rootWith (" x=\"\xf0\x9f\x8e\x9b\"", ""), true },
        { "cut after the root's name", declaration + "<LWPLUGIN", false },
        { "cut inside the root's attributes", declaration + "<LWPLUGIN ui=\"face\" eng=\"", false },
        { "root never closed", declaration + "<LWPLUGIN ui=\"face\" eng=\"e\">", false },
        { "closing tag of another name", declaration + "<LWPLUGIN ui=\"u\"><PARAM id=\"decay\" value=\"1\"></PRAM></LWPLUGIN>", false },
        { "second root", rootWith ("", "") + "<LWPLUGIN/>", false },
        { "document type", declaration + "<!DOCTYPE LWPLUGIN [<!ENTITY a \"aaaa\">]><LWPLUGIN ui=\"&a;\"/>", false },
        { "zero byte inside", declaration + "<LWPLUGIN ui=\"a" + std::string (1, '\0') + "b\"/>", false },
        { "bare ampersand", rootWith (" x=\"a & b\"", ""), false },
        { "comment and CDATA", declaration + "<!-- saved --><LWPLUGIN ui=\"u\"><![CDATA[<not>]]><PARAM id=\"decay\" value=\"1\"/></LWPLUGIN>", true },
    };

    double slowestRestore = 0.0, slowestSave = 0.0, slowestSaveBefore = 0.0, slowestSaveAfterRefusal = 0.0;
    for (const auto& c : cases)
    {
        Moved m;
        const auto before = save (m.p);
        slowestSaveBefore = std::max (slowestSaveBefore, millisecondsOf ([&] { save (m.p); }));
        const auto block = containerOfBytes (c.document);

        const auto restoring = millisecondsOf ([&] { restore (m.p, block); });
        slowestRestore = std::max (slowestRestore, restoring);
        EXPECT_LT (restoring, 500.0 * slowdown) << c.what;   // 50 ms is the aim, with room for a loaded machine

        juce::MemoryBlock after;
        const auto saving = millisecondsOf ([&] { after = save (m.p); });
        slowestSave = std::max (slowestSave, saving);
        EXPECT_LT (saving, 500.0 * slowdown) << c.what;

        if (c.taken)
        {
            EXPECT_EQ (m.p.uiRevision.load(), 1) << c.what;
            EXPECT_TRUE (plain (m.p, "decay") == 1.0f || plain (m.p, "decay") == 2.0f) << c.what;
            EXPECT_LT (after.getSize(), 300u * 1024u) << c.what;
        }
        else
        {
            EXPECT_EQ (m.p.uiRevision.load(), 0) << c.what;
            EXPECT_EQ (after, before) << c.what;
            slowestSaveAfterRefusal = std::max (slowestSaveAfterRefusal, saving);
            EXPECT_EQ (testEngineOf (m.p).loadedState, "untouched") << c.what;
        }
    }
    std::cout << "[figure] slowest hostile restore " << slowestRestore << " ms; slowest save before one "
              << slowestSaveBefore << " ms, after a refused one " << slowestSaveAfterRefusal << " ms, after a taken one "
              << slowestSave << " ms\n";
}

TEST (SavedState, RealStateCutAtAnyByteIsRefused)
{
    // A real state with a full face text of characters that need escapes or several bytes.
    Moved source;
    source.p.setUiText (repeated (juce::String::fromUTF8 ("{\"size\":\"L\",\"note\":\"<&>'\n\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\x9b\"}"), 70));
    source.p.winScale = 1.25;
    const auto full = save (source.p);
    ASSERT_LT (full.getSize(), 9u * 1024u);

    Moved whole;
    restore (whole.p, full);
    ASSERT_EQ (whole.p.uiRevision.load(), 1);
    ASSERT_EQ (whole.p.getUiText(), source.p.getUiText());

    // Face texts that pass the guard only if it reads them as the framework writes them: a
    // lone surrogate (a script string cut inside a pair), every control character, and the
    // characters at the top of the planes.
    juce::String controls;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);
    for (const auto& text : { "cut " + juce::String::charToString ((juce::juce_wchar) 0xd83c) + " pair",
                              controls + juce::String::charToString (0x7f),
                              juce::String::charToString (0xfffe) + juce::String::charToString (0xffff) + juce::String::charToString (0x10ffff) })
    {
        Moved from, to;
        from.p.setUiText (text);
        restore (to.p, save (from.p));
        EXPECT_EQ (to.p.uiRevision.load(), 1) << text.getNumBytesAsUTF8();
        EXPECT_EQ (to.p.getUiText(), from.p.getUiText());
    }

    // The block cut short (its length field still says the whole), and the text cut with a
    // length field that matches: only the complete document is a state.
    Moved m;
    const auto before = save (m.p);
    for (size_t n = 0; n + 1 < full.getSize(); ++n)
    {
        m.p.setStateInformation (full.getData(), (int) n);
        ASSERT_EQ (m.p.uiRevision.load(), 0) << "block cut to " << n << " bytes was taken";
    }
    EXPECT_EQ (save (m.p), before);

    const auto text = std::string (static_cast<const char*> (full.getData()) + 8, full.getSize() - 9);
    for (size_t n = 0; n < text.size(); ++n)
    {
        restore (m.p, containerOfBytes (text.substr (0, n)));
        ASSERT_EQ (m.p.uiRevision.load(), 0) << "text cut to " << n << " bytes was taken";
    }
    EXPECT_EQ (save (m.p), before);

    restore (m.p, containerOfBytes (text));
    EXPECT_EQ (m.p.uiRevision.load(), 1);
}
