// lw-murr-table: writes the full edition's page table (murr-table.js) from its C++ table, so the
// page knows the parameters and presets exactly as the plug-in has them.
//
//   lw-murr-table [OUT_FILE]      the script on standard output, or into OUT_FILE when it differs

#include "MurrTable.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace
{
using lw::SettingInfo;

/** The shortest decimal text that reads back as the same float. */
std::string number (float v)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof text, v).ptr;
    return std::string (text, end);
}

std::string quoted (const juce::String& s)
{
    std::string out = "\"";
    for (auto c : s.toStdString())
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if ((unsigned char) c < 0x20)
        {
            char esc[8];
            std::snprintf (esc, sizeof esc, "\\u%04x", (unsigned) c);
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

const char* law (const SettingInfo& row)
{
    const auto style = row.resolvedStyle();
    if (style == SettingInfo::frequency || (style == SettingInfo::time && row.min > 0.0f))
        return "log";
    if (style == SettingInfo::time)
        return "square";
    return "linear";
}

const char* kind (const SettingInfo& row)
{
    return row.kind == SettingInfo::toggle ? "switch" : row.kind == SettingInfo::choice ? "options" : "number";
}

/** How many decimals the page shows: enough for the row's unit and range. */
int decimals (const SettingInfo& row)
{
    if (row.kind != SettingInfo::number)
        return 0;
    const auto unit = row.unit.trim().toLowerCase();
    if (unit == "s" || row.max - row.min <= 10.0f)
        return 2;
    if (unit == "ms" || unit == "db")
        return 1;
    return 0;
}

std::string table()
{
    using namespace lw::murrEdition;
    std::string js;
    js += "/* The full edition's parameters and factory presets, made by lw-murr-table from the\n"
          "   plug-in's own C++ table: edit that table, not this file (a test holds the two equal). */\n"
          "(function () {\n  'use strict';\n\n  globalThis.MurrTable = {\n";
    js += "    edition: " + quoted (editionName()) + ",\n    params: [\n";

    const auto list = rows();
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& r = list[i];
        js += "      { id: " + quoted (r.id) + ", name: " + quoted (r.name) + ", unit: " + quoted (r.unit)
              + ", min: " + number (r.min) + ", max: " + number (r.max) + ", def: " + number (r.def)
              + ", law: \"" + law (r) + "\", kind: \"" + kind (r) + "\"";
        if (r.kind == SettingInfo::choice)
        {
            js += ", options: [";
            for (int o = 0; o < r.options.size(); ++o)
                js += (o > 0 ? ", " : "") + quoted (r.options[o]);
            js += "]";
        }
        js += ", decimals: " + std::to_string (decimals (r)) + " }" + (i + 1 < list.size() ? "," : "") + "\n";
    }

    js += "    ],\n    flavours: [";
    const auto names = flavours();
    for (int i = 0; i < names.size(); ++i)
        js += (i > 0 ? ", " : "") + quoted (names[i]);
    js += "],\n    presets: [\n";

    const auto all = factoryPresets();
    for (size_t i = 0; i < all.size(); ++i)
    {
        js += "      { name: " + quoted (all[i].name) + ", flavour: " + quoted (all[i].group) + ", values: { ";
        for (size_t v = 0; v < all[i].values.size(); ++v)
            js += (v > 0 ? ", " : "") + all[i].values[v].id.toStdString() + ": " + number (all[i].values[v].value);
        js += " } }" + std::string (i + 1 < all.size() ? "," : "") + "\n";
    }
    js += "    ]\n  };\n})();\n";
    return js;
}
} // namespace

int main (int argc, char** argv)
{
    const auto js = table();
    if (argc < 2)
    {
        std::fputs (js.c_str(), stdout);
        return 0;
    }

    // Written only when it changes, so what embeds it is not rebuilt for nothing.
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    if (out.existsAsFile() && out.loadFileAsString().toStdString() == js)
        return 0;
    out.getParentDirectory().createDirectory();
    return out.replaceWithText (js, false, false, "\n") ? 0 : 1;
}
