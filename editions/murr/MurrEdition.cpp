#include "MurrEdition.h"

#include "MurrTable.h"
#include "reverb/MurrEngine.h"

#include <LwMurrWebData.h>

namespace lw
{

ShellDescriptor makeMurrDescriptor()
{
    ShellDescriptor d;
    d.name = murrEdition::editionName();
    // The page's chassis: larger than the small edition's, for thirteen knobs, the flavours and the presets.
    d.editorWidth = 1000;
    d.editorHeight = 640;
    d.params = murrEdition::rows();
    // The reverb's frame does MIX, OUTPUT and bypass itself.
    d.engineHandlesBypass = true;
    d.factoryPresets = murrEdition::factoryPresets();
    // Its own root, so neither edition takes the other's state for its own.
    d.stateTag = "FENWILDMURR";
    d.presetGroupId = "flavour";

    d.resources.names = LwMurrWebData::namedResourceList;
    d.resources.count = LwMurrWebData::namedResourceListSize;
    d.resources.getResource = &LwMurrWebData::getNamedResource;
    d.resources.sourceFileName = &LwMurrWebData::getNamedResourceOriginalFilename;

    // The host's values are the reverb's settings, in the reverb's order: nothing in between.
    d.engineFactory = []() -> std::unique_ptr<Engine> { return std::make_unique<murr::Engine>(); };

    return d;
}

} // namespace lw
