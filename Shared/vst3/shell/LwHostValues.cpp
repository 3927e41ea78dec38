#include "LwHostValues.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace lw
{

void HostValueRefresh::refreshHostValuesOnce()
{
    if (refreshed || componentHandler == nullptr)
        return;
    refreshed = true;

    // Asked by its interface id, so that the shell needs none of the SDK's compiled parts.
    const Steinberg::TUID handlerId = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    void* found = nullptr;
    if (componentHandler->queryInterface (handlerId, &found) != Steinberg::kResultOk || found == nullptr)
        return;
    auto* handler = static_cast<Steinberg::Vst::IComponentHandler*> (found);
    handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
    handler->release();
}

} // namespace lw
