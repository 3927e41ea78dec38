// The full edition's presets as a VST3 host meets them: a program list on the controller, the
// program parameter that selects one, and the state that the host saves with the project and
// gives back to both halves of the plug-in when it opens the project again.

#include "Vst3Sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace lw::test::vst3;

namespace
{
/** What the plug-in tells its host as edits and restarts. */
struct Handler : Vst::IComponentHandler
{
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        edits.push_back ({ id, v });
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        restarts.push_back (flags);
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<std::pair<Vst::ParamID, double>> takeEdits()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return std::exchange (edits, {});
    }
    size_t restartCount()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return restarts.size();
    }
    std::mutex mutex;
    std::vector<std::pair<Vst::ParamID, double>> edits;
    std::vector<int32> restarts;
};

TEST (MurrModulePrograms, SelectedSavedAndRecalledWithoutUndoingTheUsersChange)
{
    const juce::File home (juce::File::createTempFile ("murr-programs"));
    home.createDirectory();
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    Module module { juce::File (LW_MURR_VST3_BUNDLE) };
    ASSERT_NE (module.factory, nullptr);
    {
        Instance a (*module.factory);
        ASSERT_NE (a.program, Vst::kNoParamId);

        auto* units = query<Vst::IUnitInfo> (a.controller, Vst::IUnitInfo_iid);
        ASSERT_NE (units, nullptr);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
        EXPECT_EQ (list.programCount, 23);
        Vst::String128 name {};
        units->getProgramName (list.id, 19, name);
        EXPECT_EQ (text (name), "Vocal Plate");
        units->getProgramName (list.id, 7, name);
        EXPECT_EQ (text (name), "Cathedral");
        units->release();

        a.select (19);
        auto v = a.saved();
        EXPECT_NEAR (v["predelay"].getFloatValue(), 30.0f, 1e-4f);
        EXPECT_EQ (v["flavour"].getFloatValue(), 4.0f);
        EXPECT_NEAR (v["decay"].getFloatValue(), 1.8f, 1e-4f);
        EXPECT_EQ (v["preset"], "Vocal Plate");
        EXPECT_EQ (v["presetChanged"], "0");

        // The user turns DECAY; the host saves the component's state with the project.
        a.controller->setParamNormalized (a.ids["DECAY"], std::log (6.5 / 0.2) / std::log (100.0));
        v = a.saved();
        EXPECT_NEAR (v["decay"].getFloatValue(), 6.5f, 1e-4f);
        EXPECT_EQ (v["presetChanged"], "1");

        MemoryStream state;
        ASSERT_EQ (a.component->getState (&state), kResultOk);

        // Opening the project: the state to both halves, as hosts do, then the program again.
        Instance b (*module.factory);
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (b.component->setState (&state), kResultOk);
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        b.controller->setComponentState (&state);
        EXPECT_NEAR (b.controller->getParamNormalized (b.program) * b.programSteps, 19.0, 1e-6);
        b.select (19);
        v = b.saved();
        EXPECT_NEAR (v["decay"].getFloatValue(), 6.5f, 1e-4f);
        EXPECT_NEAR (v["predelay"].getFloatValue(), 30.0f, 1e-4f);
        EXPECT_EQ (v["preset"], "Vocal Plate");
        EXPECT_EQ (v["presetChanged"], "1");

        // Another program is applied as asked, and then this one again.
        b.select (7);
        EXPECT_NEAR (b.saved()["decay"].getFloatValue(), 7.5f, 1e-4f);
        b.select (19);
        EXPECT_NEAR (b.saved()["decay"].getFloatValue(), 1.8f, 1e-4f);
        EXPECT_EQ (b.saved()["presetChanged"], "0");
    }
    home.deleteRecursively();
}

// Ardour's order when it opens a project: the saved program is selected on the fresh instance,
// then the state is restored, then the host plays, sending on to the processor whatever the
// plug-in reported as edits or as its processing's parameter changes. None of that may undo the
// restore. Selected with no restore after it, the program's values do reach the host.
TEST (MurrModulePrograms, AProgramSelectedBeforeTheRestoreLeavesNothingBehindToUndoIt)
{
    const juce::File home (juce::File::createTempFile ("murr-programs"));
    home.createDirectory();
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    Module module { juce::File (LW_MURR_VST3_BUNDLE) };
    ASSERT_NE (module.factory, nullptr);
    {
        const double decay632 = std::log (6.32 / 0.2) / std::log (100.0);
        MemoryStream state;
        {
            Instance a (*module.factory);
            a.select (19);
            a.controller->setParamNormalized (a.ids["DECAY"], decay632);
            ASSERT_EQ (a.saved()["presetChanged"], "1");
            ASSERT_EQ (a.component->getState (&state), kResultOk);
        }

        Handler handler;
        Instance b (*module.factory, &handler);
        b.select (19);
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (b.component->setState (&state), kResultOk);
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        b.controller->setComponentState (&state);

        b.start();
        auto reported = handler.takeEdits();
        for (int k = 0; k < 3; ++k)
            for (const auto& r : b.block())
                reported.push_back (r);
        // The host sends back what it heard, as Ardour does, after the restore.
        for (const auto& [id, value] : reported)
            if (id != b.program)
                b.controller->setParamNormalized (id, value);
        b.block();
        b.stop();

        auto v = b.saved();
        EXPECT_NEAR (v["decay"].getFloatValue(), 6.32f, 1e-3f);
        EXPECT_NEAR (v["predelay"].getFloatValue(), 30.0f, 1e-4f);
        EXPECT_EQ (v["preset"], "Vocal Plate");
        EXPECT_EQ (v["presetChanged"], "1");
        EXPECT_NEAR (b.controller->getParamNormalized (b.ids["DECAY"]), decay632, 1e-6);

        // The host re-selecting the restored program changes nothing.
        b.select (19);
        EXPECT_NEAR (b.saved()["decay"].getFloatValue(), 6.32f, 1e-3f);

        // Another program with no restore after it: applied at once, and the host hears of its
        // values in the next block, as that block's output changes; passed on to the controller
        // (as a host does with them), they are the controller's values too. Neither edits nor a
        // values-changed restart.
        const auto restartsBefore = handler.restartCount();
        b.select (7);
        EXPECT_NEAR (b.saved()["decay"].getFloatValue(), 7.5f, 1e-4f);
        const double decay75 = std::log (7.5 / 0.2) / std::log (100.0);
        b.start();
        bool heard = false;
        for (const auto& [id, value] : b.block())
        {
            b.controller->setParamNormalized (id, value);
            heard = heard || (id == b.ids["DECAY"] && std::abs (value - decay75) < 1e-6);
        }
        EXPECT_TRUE (heard);
        EXPECT_NEAR (b.controller->getParamNormalized (b.ids["DECAY"]), decay75, 1e-6);
        std::this_thread::sleep_for (std::chrono::milliseconds (120)); // across the plug-in's timer ticks
        b.block();
        EXPECT_TRUE (handler.takeEdits().empty());
        EXPECT_EQ (handler.restartCount(), restartsBefore);
        b.stop();
    }
    home.deleteRecursively();
}

} // namespace
