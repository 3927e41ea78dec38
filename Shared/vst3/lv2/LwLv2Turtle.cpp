/*
 * Builds the text of the Turtle documents that describe the plug-in to an LV2 host: the manifest,
 * the plug-in with its ports, the UI and the presets. The manifest names the other documents, and
 * they are tied together by URIs built from info.uri, so a URI must be spelled the same way
 * wherever it occurs. Port indices come from PortLayout, and ranges and preset values from the
 * port rules, so the text matches what those rules accept. Nothing is written to disk here; each
 * function returns a string.
 */
#include "LwLv2Turtle.h"
#include "LwLv2Ports.h"
#include "LwParameterLayout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace lw::lv2
{
namespace
{
    // Descriptors gain a list of factory presets; until one has it, there are none.
    template <typename D, typename = void>
    struct HasPresets : std::false_type {};
    template <typename D>
    struct HasPresets<D, std::void_t<decltype (std::declval<D>().factoryPresets)>> : std::true_type {};

    template <typename D>
    std::vector<Preset> presetsFrom (const D& d)
    {
        std::vector<Preset> out;
        // The branch is dropped at compile time when D has no such member. That works only because
        // this is a template; in a plain function the loop would still have to compile.
        if constexpr (HasPresets<D>::value)
            for (const auto& f : d.factoryPresets)
            {
                Preset p { f.name, f.group, {} };
                for (const auto& v : f.values)
                    p.values.emplace_back (v.id, v.value);
                out.push_back (std::move (p));
            }
        return out;
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes go first; done later, the ones added for quotes and line breaks would be
        // doubled in turn. A quote inside the text comes out as \" and a line break as \n, so the
        // literal stays on one line.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r") + "\"";
    }

    juce::String prefixes()
    {
        // Each Turtle document is parsed by itself, so each one needs these declarations at its
        // head. A prefix used anywhere below must be listed here, or the host cannot read that
        // document.
        return "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
               "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
               "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
               "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
               "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
               "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
               "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
               "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
               "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
               "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";
    }

    // LV2's own unit for the rows' units; a unit it does not know is described in place.
    juce::String unitOf (const juce::String& unit)
    {
        // Matching ignores case and outer spaces, while a unit described in place keeps its own
        // capitals. An empty result means no unit, and controlPort then leaves the property out.
        const auto u = unit.trim().toLowerCase();
        if (u.isEmpty()) return {};
        if (u == "s" || u == "sec") return "units:s";
        if (u == "ms") return "units:ms";
        if (u == "%") return "units:pc";
        if (u == "hz") return "units:hz";
        if (u == "khz") return "units:khz";
        if (u == "db") return "units:db";
        return "[ a units:Unit ; rdfs:label " + quoted (unit.trim()) + " ; units:symbol " + quoted (unit.trim())
               + " ; units:render " + quoted ("%f " + unit.trim()) + " ]";
    }

    juce::String controlPort (const SettingInfo& row, uint32_t index)
    {
        juce::String t;
        // The port is an anonymous node without a separator after it, so the caller can join ports
        // with commas. The row's id becomes the symbol, by which presetsTurtle refers to the port.
        t << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          << "\t\tlv2:index " << (int) index << " ;\n"
          << "\t\tlv2:symbol " << quoted (row.id) << " ;\n"
          << "\t\tlv2:name " << quoted (row.name) << " ;\n"
          << "\t\tlv2:default " << number (portDefault (row)) << " ;\n"
          << "\t\tlv2:minimum " << number (portMinimum (row)) << " ;\n"
          << "\t\tlv2:maximum " << number (portMaximum (row)) << " ;\n";
        if (row.kind == SettingInfo::toggle)
            t << "\t\tlv2:portProperty lv2:toggled ;\n";
        else if (row.kind == SettingInfo::choice)
        {
            t << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
            // Each option's value is its index, the same number valueFromPort rounds a reading to.
            // Three options give the points 0.0, 1.0 and 2.0.
            for (int i = 0; i < row.options.size(); ++i)
                t << "\t\tlv2:scalePoint [ rdfs:label " << quoted (row.options[i]) << " ; rdf:value " << number ((float) i) << " ] ;\n";
        }
        else
        {
            if (isLogarithmic (row))
                t << "\t\tlv2:portProperty pprop:logarithmic ;\n";
            const auto unit = unitOf (row.unit);
            if (unit.isNotEmpty())
                t << "\t\tunits:unit " << unit << " ;\n";
        }
        return t << "\t]";
    }

    juce::String audioPort (bool input, int channel, uint32_t index)
    {
        const juce::String dir = input ? "In" : "Out";
        juce::String t;
        // "In" or "Out" is completed by "putPort" to give the class name. Channels count from 1,
        // so channel 1 is left and gets the symbol audio_in_1 or audio_out_1. The groups named
        // here are defined at the top of pluginTurtle.
        t << "[\n\t\ta lv2:" << dir << "putPort , lv2:AudioPort ;\n"
          << "\t\tlv2:index " << (int) index << " ;\n"
          << "\t\tlv2:symbol \"audio_" << dir.toLowerCase() << "_" << channel << "\" ;\n"
          << "\t\tlv2:name \"Audio " << dir << " " << channel << "\" ;\n"
          << "\t\tpg:group <" << (input ? "#input" : "#output") << "> ;\n"
          << "\t\tlv2:designation pg:" << (channel == 1 ? "left" : "right") << " ;\n\t]";
        return t;
    }
}

std::vector<Preset> presetsOf (const ShellDescriptor& d) { return presetsFrom (d); }

juce::String number (float v)
{
    // Turtle's plain numbers have no form for infinity or NaN.
    if (! std::isfinite (v))
        v = 0.0f;
    // Plain decimals where they are exact enough (every row's range is), else nine digits.
    char text[64];
    bool found = false;
    if (std::abs (v) < 1.0e7f)
        for (int decimals = 1; decimals <= 9 && ! found; ++decimals)
        {
            std::snprintf (text, sizeof text, "%.*f", decimals, (double) v);
            found = std::strtof (text, nullptr) == v;
        }
    if (! found)
        std::snprintf (text, sizeof text, "%.9g", (double) v);
    juce::String s (text);
    // Ten million prints as 10000000, which Turtle would take for an integer; the added .0 makes
    // it a decimal.
    if (! s.containsAnyOf (".e"))
        s << ".0";
    return s;
}

juce::String presetUri (const BundleInfo& info, const Preset& p)
{
    juce::String slug;
    // Only ASCII letters and digits survive, so "Warm Pad 2" becomes warm-pad-2 and an accented
    // letter becomes a dash. Preset names must still differ after this, as "A+B" and "a b" both
    // give a-b. The manifest and the preset document both call this function, which keeps their
    // URIs equal.
    for (auto c : p.name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("-"));
    return info.uri + ":preset:" + slug;
}

juce::String manifestTurtle (const BundleInfo& info, const std::vector<Preset>& presets)
{
    juce::String t = prefixes();
    // The file name is percent-escaped because a space is not allowed inside a Turtle URI. The
    // seeAlso names are relative to the manifest, so the other documents must be stored beside it
    // under exactly these names.
    t << "<" << info.uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << juce::URL::addEscapeChars (info.binary, false)
      << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    t << "<" << info.uri << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" << juce::URL::addEscapeChars (info.binary, false)
      << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";
    // With no presets nothing points to presets.ttl, which fits presetsTurtle returning an empty
    // string. Both functions should get the same list.
    for (const auto& p : presets)
        t << "\n<" << presetUri (info, p) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << info.uri
          << "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
    return t;
}

juce::String pluginTurtle (const ShellDescriptor& d, const BundleInfo& info)
{
    const PortLayout layout (d);
    juce::String t = prefixes();
    t << "<#input>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:name \"Input\" ;\n\tlv2:symbol \"input\" .\n\n"
      << "<#output>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output\" .\n\n";
    // "1.4.2" gives minor 4 and micro 2. A part that is absent reads as an empty string and so as
    // 0: "2.1" gives micro 0.
    const auto version = juce::StringArray::fromTokens (info.version, ".", "");
    t << "<" << info.uri << ">\n"
      << "\ta lv2:Plugin" << (info.pluginClass.isNotEmpty() ? " , lv2:" + info.pluginClass : juce::String()) << " , doap:Project ;\n"
      << "\tdoap:name " << quoted (info.name) << " ;\n"
      << "\tdoap:maintainer [ a foaf:Person ; foaf:name " << quoted (info.vendor) << " ] ;\n"
      << "\tdoap:release [ a doap:Version ; doap:revision " << quoted (info.version) << " ] ;\n"
      << "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n"
      << "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
      << "\topts:supportedOption bufs:maxBlockLength , bufs:sequenceSize ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\tui:ui <" << info.uri << ":UI> ;\n"
      << "\tpg:mainInput <#input> ;\n"
      << "\tpg:mainOutput <#output> ;\n"
      << "\tlv2:port " << audioPort (true, 1, PortLayout::audioIn) << " , " << audioPort (true, 2, PortLayout::audioIn + 1)
      << " , " << audioPort (false, 1, PortLayout::audioOut) << " , " << audioPort (false, 2, PortLayout::audioOut + 1);
    // The lv2:port list opened above stays open through all the ports below, hence the leading
    // commas. Indices must run without gaps: with 3 rows the parameters take 4 to 6, events 7,
    // latency 8, free-wheeling 9 and enabled 10.
    for (uint32_t r = 0; r < layout.params; ++r)
        t << " , " << controlPort (d.params[r], PortLayout::firstParam + r);
    // The port is optional, so a host may leave it unconnected; SequenceReader treats a null
    // sequence as empty.
    t << " , [\n\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports time:Position ;\n"
      << "\t\trsz:minimumSize 8192 ;\n"
      << "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t\tlv2:index " << (int) layout.events() << " ;\n\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\" ;\n\t]";
    t << " , [\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:latency ;\n"
      << "\t\tlv2:index " << (int) layout.latency() << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n"
      << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "\t\tunits:unit units:frame ;\n\t]";
    t << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
      << "\t\tlv2:index " << (int) layout.freeWheeling() << " ;\n\t\tlv2:symbol \"freeWheeling\" ;\n\t\tlv2:name \"Free Wheeling\" ;\n"
      << "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
    // This is the last port, and its closing full stop ends the whole plug-in statement, so any
    // further port has to be added before it. The default of 1 means enabled, where free-wheeling
    // defaults to off.
    t << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:enabled ;\n"
      << "\t\tlv2:index " << (int) layout.enabled() << " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n"
      << "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t] .\n";
    return t;
}

juce::String uiTurtle (const BundleInfo& info)
{
    juce::String t = prefixes();
    // Instance access hands the UI the plug-in's own instance pointer, so both must run in the
    // same process. It is written out in full because the prefix list has no entry for it.
    t << "<" << info.uri << ":UI>\n"
      << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize .\n";
    return t;
}

juce::String presetsTurtle (const ShellDescriptor& d, const BundleInfo& info, const std::vector<Preset>& presets)
{
    if (presets.empty())
        return {};
    juce::String t = prefixes();
    // Collected first so that a bank shared by several presets is declared once. Presets without a
    // group belong to no bank.
    juce::StringArray banks;
    for (const auto& p : presets)
        if (p.group.isNotEmpty())
            banks.addIfNotAlreadyThere (p.group);
    for (const auto& b : banks)
        t << "<" << info.uri << ":bank:" << juce::URL::addEscapeChars (b, false) << ">\n\ta pset:Bank ;\n\trdfs:label " << quoted (b) << " .\n\n";
    for (const auto& p : presets)
    {
        // Collecting the properties and joining them afterwards puts separators only between them,
        // whether or not the bank and the ports are there.
        juce::StringArray parts { "a pset:Preset", "lv2:appliesTo <" + info.uri + ">", "rdfs:label " + quoted (p.name) };
        if (p.group.isNotEmpty())
            parts.add ("pset:bank <" + info.uri + ":bank:" + juce::URL::addEscapeChars (p.group, false) + ">");
        juce::StringArray ports;
        for (const auto& [id, value] : p.values)
            if (const auto row = paramIndex (d, id); row >= 0)
            {
                const auto& r = d.params[(size_t) row];
                // Preset values pass through the same rule as live port readings: 7 for a choice
                // of three options becomes 2.0, and NaN becomes the row's default.
                ports.add ("[ lv2:symbol " + quoted (id) + " ; pset:value " + number (valueFromPort (r, value, portDefault (r))) + " ]");
            }
        if (! ports.isEmpty())
            parts.add ("lv2:port " + ports.joinIntoString (" ,\n\t\t"));
        t << "<" << presetUri (info, p) << ">\n\t" << parts.joinIntoString (" ;\n\t") << " .\n\n";
    }
    return t;
}

} // namespace lw::lv2
