// What a host reads from a fresh VST3 instance before anything is moved: the parameters' true
// values (the defaults), beside the LV2 plug-in's ports, which hosts read at load as well.

#include "JuceEnvironment.h"
#include "Lv2Fixture.h"

#include <LwShellDescriptor.h>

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
