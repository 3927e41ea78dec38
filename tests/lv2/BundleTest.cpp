// The LV2 bundle as a host reads it: its Turtle files (through Debian's serd), lilv's lv2info
// and the LV2 validator. The parameters are checked against the edition's own
// descriptor, so the description cannot drift from the processor.

#include "JuceEnvironment.h"
#include "Lv2Fixture.h"
#include "TempHome.h"

#include <LwShellDescriptor.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

LW_TEMP_HOME; // first: the framework may read HOME as it starts
LW_JUCE_TEST_ENVIRONMENT;

using namespace lw::lv2;
using namespace lw::lv2::test;

namespace
{
    // Standard output and error of a shell command, and its exit status.
    struct Ran
    {
        std::string out;
        int status = -1;
    };

    Ran shell (const std::string& command)
    {
        Ran r;
        if (FILE* f = ::popen ((command + " 2>&1").c_str(), "r"))
        {
            char chunk[4096];
            size_t got;
            while ((got = std::fread (chunk, 1, sizeof (chunk), f)) > 0)
                r.out.append (chunk, got);
            r.status = ::pclose (f);
        }
        return r;
    }

    std::string quoted (const std::string& s) { return "'" + s + "'"; }

    float number (const std::optional<std::string>& node)
    {
        return node ? std::stof (literal (*node)) : NAN;
    }
}

TEST (Lv2Bundle, PluginIdentityClassAndEditor)
{
    const auto m = Model::readBundle (bundle);
    ASSERT_GT (m.size(), 0u) << m.error;

    EXPECT_TRUE (m.has (pluginUri, ns::rdf + "type", ns::lv2 + "Plugin"));
    EXPECT_TRUE (m.has (pluginUri, ns::rdf + "type", ns::lv2 + "ReverbPlugin"));
    EXPECT_EQ (literal (m.object (pluginUri, ns::doap + "name").value_or ("")), "Fenwild Murr Kest");

    const auto maintainer = m.object (pluginUri, ns::doap + "maintainer");
    ASSERT_TRUE (maintainer);
    EXPECT_EQ (literal (m.object (*maintainer, ns::foaf + "name").value_or ("")), "Larkwend");
    // No address is known for the maker; none may point at the bundle's own files.
    EXPECT_FALSE (m.object (*maintainer, ns::foaf + "homepage"));
    EXPECT_FALSE (m.object (*maintainer, ns::foaf + "mbox"));

    // The version the build gives every deliverable, as LV2's minor and micro numbers.
    const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
    EXPECT_EQ (literal (m.object (pluginUri, ns::lv2 + "minorVersion").value_or ("")), version[1].toStdString());
    EXPECT_EQ (literal (m.object (pluginUri, ns::lv2 + "microVersion").value_or ("")), version[2].toStdString());

    // Its own editor, an X11 window the host embeds, and the web-view process it starts.
    const auto uiNode = m.object (pluginUri, ns::ui + "ui");
    ASSERT_TRUE (uiNode);
    EXPECT_TRUE (m.has (*uiNode, ns::rdf + "type", ns::ui + "X11UI"));
    EXPECT_FALSE (m.has (*uiNode, ns::lv2 + "extensionData", ns::ui + "noUserResize"));

    const auto binary = m.object (pluginUri, ns::lv2 + "binary");
    ASSERT_TRUE (binary);
    const std::filesystem::path so = juce::URL (*binary).getLocalFile().getFullPathName().toStdString();
    EXPECT_TRUE (std::filesystem::is_regular_file (so)) << so;
    const auto webview = so.parent_path() / "lw-webview";
    EXPECT_TRUE (std::filesystem::is_regular_file (webview));
    EXPECT_EQ (::access (webview.c_str(), X_OK), 0);

    // The one program is no preset: selecting it would change nothing.
    EXPECT_TRUE (m.subjects (ns::lv2 + "appliesTo", pluginUri).empty());
}

TEST (Lv2Bundle, EachParameterIsAControlPortInTheDescriptorsOrder)
{
    const auto m = Model::readBundle (bundle);
    ASSERT_GT (m.size(), 0u) << m.error;
    const auto descriptor = lw::makeShellDescriptor();
    ASSERT_EQ (descriptor.params.size(), 5u);

    std::map<int, std::string> portAt;
    for (const auto& node : m.objects (pluginUri, ns::lv2 + "port"))
        portAt[std::stoi (literal (m.object (node, ns::lv2 + "index").value_or ("\"-1")))] = node;

    // What each row must say, beyond its range: the unit, a switch as toggled, and the
    // logarithmic travel of DECAY (the percent rows travel linearly, as their knobs do).
    struct Want { const char* unit; bool toggled, logarithmic; };
    const std::map<std::string, Want> want { { "decay", { "s", false, true } }, { "size", { "pc", false, false } },
                                             { "damping", { "pc", false, false } }, { "mix", { "pc", false, false } },
                                             { "bypass", { nullptr, true, false } } };
    for (size_t i = 0; i < descriptor.params.size(); ++i)
    {
        const auto& row = descriptor.params[i];
        SCOPED_TRACE (row.id.toStdString());
        ASSERT_EQ (portAt.count ((int) (4 + i)), 1u);
        const auto node = portAt[(int) (4 + i)];
        EXPECT_TRUE (m.has (node, ns::rdf + "type", ns::lv2 + "ControlPort"));
        EXPECT_TRUE (m.has (node, ns::rdf + "type", ns::lv2 + "InputPort"));
        EXPECT_EQ (literal (m.object (node, ns::lv2 + "symbol").value_or ("")), row.id.toStdString());
        EXPECT_EQ (literal (m.object (node, ns::lv2 + "name").value_or ("")), row.name.toStdString());
        EXPECT_EQ (number (m.object (node, ns::lv2 + "minimum")), row.min);
        EXPECT_EQ (number (m.object (node, ns::lv2 + "maximum")), row.max);
        EXPECT_EQ (number (m.object (node, ns::lv2 + "default")), row.def);

        const auto& w = want.at (row.id.toStdString());
        const auto unit = m.object (node, ns::units + "unit");
        if (w.unit == nullptr)
            EXPECT_FALSE (unit);
        else
            EXPECT_EQ (unit.value_or ("none"), ns::units + w.unit);
        EXPECT_EQ (m.has (node, ns::lv2 + "portProperty", ns::lv2 + "toggled"), w.toggled);
        EXPECT_EQ (m.has (node, ns::lv2 + "portProperty", "http://lv2plug.in/ns/ext/port-props#logarithmic"), w.logarithmic);
    }

    // No parameter is a patch property any more: hosts would show each twice.
    EXPECT_TRUE (m.objects (pluginUri, ns::patch + "writable").empty());
    // The host's map is all the plug-in can use, and it runs without it too.
    EXPECT_TRUE (m.objects (pluginUri, ns::lv2 + "requiredFeature").empty());
}

TEST (Lv2Bundle, PortsStereoLatencyAndTheHostsBypass)
{
    const auto m = Model::readBundle (bundle);
    ASSERT_GT (m.size(), 0u) << m.error;

    struct Expected { const char* symbol; const char* kind; bool input; const char* designation; };
    const Expected expected[] = {
        { "audio_in_1", "AudioPort", true, "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_in_2", "AudioPort", true, "http://lv2plug.in/ns/ext/port-groups#right" },
        { "audio_out_1", "AudioPort", false, "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_out_2", "AudioPort", false, "http://lv2plug.in/ns/ext/port-groups#right" },
        { "latency", "ControlPort", false, "http://lv2plug.in/ns/lv2core#latency" },
        { "enabled", "ControlPort", true, "http://lv2plug.in/ns/lv2core#enabled" },
    };

    const auto ports = m.objects (pluginUri, ns::lv2 + "port");
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.symbol);
        const auto it = std::find_if (ports.begin(), ports.end(), [&] (const std::string& port) {
            return literal (m.object (port, ns::lv2 + "symbol").value_or ("")) == e.symbol;
        });
        ASSERT_NE (it, ports.end());
        EXPECT_TRUE (m.has (*it, ns::rdf + "type", ns::lv2 + e.kind));
        EXPECT_TRUE (m.has (*it, ns::rdf + "type", ns::lv2 + (e.input ? "InputPort" : "OutputPort")));
        EXPECT_EQ (m.object (*it, ns::lv2 + "designation").value_or (""), e.designation);
    }

    // Two audio inputs and two outputs, nothing else that carries audio.
    const auto audio = std::count_if (ports.begin(), ports.end(), [&] (const std::string& port) {
        return m.has (port, ns::rdf + "type", ns::lv2 + "AudioPort");
    });
    EXPECT_EQ (audio, 4);
}

TEST (Lv2Bundle, LilvListsItWithoutComplaint)
{
    const auto parent = std::filesystem::path (bundle).parent_path().string();
    const auto listed = shell ("LV2_PATH=" + quoted (parent) + " lv2ls");
    ASSERT_EQ (listed.status, 0) << listed.out;
    EXPECT_EQ (listed.out, pluginUri + "\n");

    // With the LV2 schemas beside it, for the class's name.
    const auto info = shell ("LV2_PATH=" + quoted (parent + ":/usr/lib/lv2") + " lv2info " + quoted (pluginUri));
    ASSERT_EQ (info.status, 0) << info.out;
    for (const char* line : { "Name:              Fenwild Murr Kest", "Class:             Reverb Plugin",
                              "Author:            Larkwend", "Has latency:       yes" })
        EXPECT_NE (info.out.find (line), std::string::npos) << line << "\n" << info.out;
    EXPECT_NE (info.out.find ("Presets: \n\n"), std::string::npos) << info.out; // an empty list
    EXPECT_EQ (info.out.find ("Author Email"), std::string::npos) << info.out;
    for (const char* complaint : { "error", "warning", "Error", "Warning" })
        EXPECT_EQ (info.out.find (complaint), std::string::npos) << info.out;
}

TEST (Lv2Bundle, TurtleValidatesAgainstTheLv2Schemas)
{
    // The validator's script splits paths on spaces, so it reads copies.
    const auto scratch = lw::test::makeTempFolder ("lw-lv2-ttl");
    ASSERT_FALSE (scratch.empty());
    const std::filesystem::path dir = scratch;
    std::string files;
    for (const char* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
    {
        std::filesystem::copy_file (std::filesystem::path (bundle) / name, dir / name);
        files += " " + quoted ((dir / name).string());
    }

    const auto validated = shell ("lv2_validate" + files);
    std::filesystem::remove_all (dir);
    EXPECT_EQ (validated.status, 0) << validated.out;
    EXPECT_NE (validated.out.find ("Found 0 errors"), std::string::npos) << validated.out;
}
