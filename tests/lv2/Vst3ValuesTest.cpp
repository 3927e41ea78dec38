// What a VST3 host reads from a fresh instance before anything is moved: the parameters' true
// values (the defaults), also in hosts that rebuild their parameter list after loading.

#include "JuceEnvironment.h"
#include "Lv2Fixture.h"

#include <LwShellDescriptor.h>
#include <LwShellProcessor.h>

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <vector>

using namespace lw::lv2::test;

TEST (Vst3Values, AFreshInstanceShowsItsDefaults)
{
    // A host that scans first makes and drops an instance before the one it keeps.
    makeVst3 (48000.0, 256).reset();
    auto p = makeVst3 (48000.0, 256);
    ASSERT_NE (p, nullptr);
    const auto rows = lw::makeShellDescriptor().params;
    ASSERT_GE (p->getParameters().size(), (int) rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto* param = p->getParameters()[(int) i];
        SCOPED_TRACE (rows[i].id.toStdString());
        EXPECT_NEAR (param->getValue(), param->getDefaultValue(), 1.0e-6f);
        EXPECT_EQ (param->getCurrentValueAsText(), param->getText (param->getDefaultValue(), 64));
    }
}

namespace
{
    // The host's side of the one call: counts the restarts it is asked for.
    struct CountingHandler : Steinberg::Vst::IComponentHandler
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            const Steinberg::TUID handlerId = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
            if (std::memcmp (iid, handlerId, sizeof (Steinberg::TUID)) != 0)
                return Steinberg::kNoInterface;
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refs; }
        Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refs; }
        Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { ++edits; return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override { restarts.push_back (flags); return Steinberg::kResultOk; }

        int refs = 1, edits = 0;
        std::vector<Steinberg::int32> restarts;
    };
}

// A host that rebuilds its parameter list after loading starts it from zero; the plug-in asks it
// once, after the first prepare, to read every value again (and edits nothing).
TEST (Vst3Values, TheHostIsAskedOnceToReadTheValuesAgainAfterLoading)
{
    CountingHandler handler;
    lw::ShellProcessor p;
    p.setIComponentHandler (&handler);
    p.timerCallback();
    EXPECT_TRUE (handler.restarts.empty()) << "asked before the host prepared the plug-in";

    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 3; ++i)
        p.timerCallback();
    ASSERT_EQ (handler.restarts.size(), 1u);
    EXPECT_EQ (handler.restarts[0], Steinberg::Vst::kParamValuesChanged);
    EXPECT_EQ (handler.edits, 0);
    EXPECT_EQ (handler.refs, 1);
}
