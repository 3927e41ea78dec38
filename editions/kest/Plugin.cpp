/*
 * Describes this edition to the shared shell: its parameter rows, editor height, embedded web
 * files and engine factory, and creates the processor.
 */
#include "Plugin.h"

#include "LwShellProcessor.h"
#include "KestEngineFactory.h"

#include <LwWebData.h>

namespace lw
{
ShellDescriptor makeShellDescriptor()
{
    ShellDescriptor d;
    d.editorHeight = 560;
    using S = SettingInfo;
    // In the order of EditionRow.
    d.params = {
        S::numberRow ("decay", "Decay", 0.2f, 20.0f, 2.2f, "s", S::time),
        S::numberRow ("size", "Size", 0.0f, 100.0f, 55.0f, "%", S::plain),
        S::numberRow ("damping", "Tone", 0.0f, 100.0f, 40.0f, "%", S::plain),
        S::numberRow ("mix", "Mix", 0.0f, 100.0f, 30.0f, "%", S::plain),
        S::toggleRow ("bypass", "Bypass"),
    };
    // The bypass row is copied to the reverb's own bypass setting by makeKestSettingMap.
    d.engineHandlesBypass = true;

    // Names, count and lookup functions come from the same generated data and belong together.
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
    // The caller takes ownership of the new processor.
    return new lw::ShellProcessor();
}
