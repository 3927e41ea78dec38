// Saved state: the "LWPLUGIN" document in the framework's XML-in-binary container, its round
// trip, its byte layout, what a restore takes from partial documents, and that foreign or
// damaged data changes nothing.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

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
