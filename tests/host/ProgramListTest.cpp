// The module's program list as a VST3 host reads it (the framework's own host does not list
// programs for a module with one): the factory's component and controller, connected, and the
// controller's unit information asked for its program list.

#include "Vst3Sdk.h"

#include <gtest/gtest.h>

using namespace lw::test::vst3;

TEST (HostSees, ProgramListHasOneNamedProgram)
{
    Module module { juce::File (LW_VST3_BUNDLE) };
    ASSERT_NE (module.factory, nullptr) << dlerror();
    Instance instance (*module.factory);
    ASSERT_TRUE (instance.component != nullptr && instance.controller != nullptr);
    ASSERT_TRUE (instance.componentPoint != nullptr && instance.controllerPoint != nullptr);

    auto* units = query<Vst::IUnitInfo> (instance.controller, Vst::IUnitInfo_iid);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    EXPECT_EQ (text (name), "Default");
    units->release();
}
