#include "Plugin.h"

#include "LwShellProcessor.h"
#include "KestEngineFactory.h"

#include <LwWebData.h>

namespace lw
{
namespace
{
    SettingInfo numberRow (const char* id, const char* name, float lo, float hi, float def, const char* unit, int style)
    {
        SettingInfo row;
        row.id = id;
        row.name = name;
        row.kind = SettingInfo::number;
        row.min = lo;
        row.max = hi;
        row.def = def;
        row.unit = unit;
        row.style = style;
        return row;
    }

    SettingInfo switchRow (const char* id, const char* name)
    {
        SettingInfo row;
        row.id = id;
        row.name = name;
        row.kind = SettingInfo::toggle;
        return row;
    }
}

ShellDescriptor makeShellDescriptor()
{
    ShellDescriptor d;
    d.editorHeight = 560;
    d.params = {
        numberRow ("decay", "Decay", 0.2f, 20.0f, 2.2f, "s", SettingInfo::time),
        numberRow ("size", "Size", 0.0f, 100.0f, 55.0f, "%", SettingInfo::plain),
        numberRow ("damping", "Tone", 0.0f, 100.0f, 40.0f, "%", SettingInfo::plain),
        numberRow ("mix", "Mix", 0.0f, 100.0f, 30.0f, "%", SettingInfo::plain),
        switchRow ("bypass", "Bypass"),
    };
    d.engineHandlesBypass = true;

    d.resources.names = LwWebData::namedResourceList;
    d.resources.count = LwWebData::namedResourceListSize;
    d.resources.getResource = &LwWebData::getNamedResource;
    d.resources.sourceFileName = &LwWebData::getNamedResourceOriginalFilename;

    // The Hall reverb behind the edition's five values.
    d.engineFactory = makeKestEngineFactory();

    return d;
}

} // namespace lw

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new lw::ShellProcessor();
}
