// Writes an edition's LV2 bundle description (manifest.ttl, dsp.ttl, ui.ttl and, when it has
// factory presets, presets.ttl) into a folder, from the descriptor it is linked with:
//   lw-lv2-turtle <folder> <uri> <binary> <name> <vendor> <version> <class>

#include "LwLv2Turtle.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 8)
    {
        std::fprintf (stderr, "usage: %s <folder> <uri> <binary> <name> <vendor> <version> <class>\n", argv[0]);
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const lw::lv2::BundleInfo info { juce::String::fromUTF8 (argv[2]), juce::String::fromUTF8 (argv[3]),
                                     juce::String::fromUTF8 (argv[4]), juce::String::fromUTF8 (argv[5]),
                                     juce::String::fromUTF8 (argv[6]), juce::String::fromUTF8 (argv[7]) };
    const auto descriptor = lw::makeShellDescriptor();
    const auto presets = lw::lv2::presetsOf (descriptor);

    const auto write = [&folder] (const char* name, const juce::String& text)
    {
        // Left alone when unchanged, so that a rebuild does not touch the bundle.
        const auto file = folder.getChildFile (name);
        if (file.existsAsFile() && file.loadFileAsString() == text)
            return true;
        return file.replaceWithText (text, false, false, "\n");
    };
    bool ok = folder.createDirectory().wasOk();
    ok = ok && write ("manifest.ttl", lw::lv2::manifestTurtle (info, presets));
    ok = ok && write ("dsp.ttl", lw::lv2::pluginTurtle (descriptor, info));
    ok = ok && write ("ui.ttl", lw::lv2::uiTurtle (info));
    if (const auto text = lw::lv2::presetsTurtle (descriptor, info, presets); text.isNotEmpty())
        ok = ok && write ("presets.ttl", text);
    else
        folder.getChildFile ("presets.ttl").deleteFile();
    if (! ok)
        std::fprintf (stderr, "lw-lv2-turtle: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
