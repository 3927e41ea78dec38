// A host's values sent right after it selected a program, against the plug-in's own report of
// that program's values. The host here keeps its own copy of every value, as Ardour 7 does:
// what it sets goes into its copy and into the next block's input changes; the controller hears
// of it only when the host next reads the value (or at once, the other way hosts do it); what
// the plug-in reports as an edit goes into the copy and on to the processor; its processing's
// output changes go into the copy; and on a values-changed restart the host reads the
// controller and sends each value that differs from its copy on to the processor. Whatever the
// plug-in does and when, the host's last word must stand in the processor, in the controller and
// in the host's copy, and the program must not come back over it.

#include "Vst3Sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace lw::test::vst3;

namespace
{

/** The host: its copy of the values, what it has still to tell the controller, and what the
    plug-in told it (from the plug-in's own message thread), taken up between blocks. */
struct Host : Vst::IComponentHandler
{
    Host (IPluginFactory& factory, bool controllerAtOnce, int periodMs)
        : atOnce (controllerAtOnce), period (periodMs), plugin (factory, this)
    {
        for (const auto& [title, id] : plugin.ids)
            if (id != plugin.program)
                copy[id] = plugin.controller->getParamNormalized (id);
    }
    virtual ~Host() = default;

    void set (const juce::String& title, double v)
    {
        const auto id = plugin.ids.at (title);
        copy[id] = v;
        next.add (id, v);
        tellController (id);
    }

    void selectProgram (int index)
    {
        next.add (plugin.program, plugin.programValue (index));
        plugin.controller->setParamNormalized (plugin.program, plugin.programValue (index));
    }

    /** Reads every value, telling the controller first of what it has not heard yet. */
    void readAll()
    {
        for (auto id : std::exchange (behind, {}))
            plugin.controller->setParamNormalized (id, copy[id]);
    }

    /** Plays for a while: a block whenever the host's period comes round (the first at once),
        what the plug-in said taken up before each; with `untilBlock`, until the next block has
        run. */
    void play (int ms, bool untilBlock = false)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds (ms);
        if (! started)
            nextBlock = Clock::now();
        started = true;
        for (;;)
        {
            takeUpWhatThePluginSaid();
            if (Clock::now() >= nextBlock)
            {
                auto in = std::exchange (next, {});
                for (const auto& [id, v] : plugin.block (&in))
                    if (id != plugin.program && copy.count (id) != 0 && copy[id] != v)
                    {
                        copy[id] = v;
                        behind.insert (id);
                    }
                nextBlock += std::chrono::milliseconds (period);
                if (untilBlock)
                    break;
            }
            if (! untilBlock && Clock::now() >= end)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        takeUpWhatThePluginSaid();
    }

    double value (const juce::String& title) { return copy.at (plugin.ids.at (title)); }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        said.push_back ({ id, v });
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
        {
            const std::lock_guard<std::mutex> l (mutex);
            said.push_back ({ Vst::kNoParamId, 0.0 });
        }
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

private:
    void tellController (Vst::ParamID id)
    {
        if (atOnce)
            plugin.controller->setParamNormalized (id, copy[id]);
        else
            behind.insert (id);
    }

    void takeUpWhatThePluginSaid()
    {
        std::vector<std::pair<Vst::ParamID, double>> taken;
        {
            const std::lock_guard<std::mutex> l (mutex);
            taken = std::exchange (said, {});
        }
        for (const auto& [id, v] : taken)
        {
            if (id == Vst::kNoParamId)
            {
                // A restart: the controller's values, wherever they differ from the copy.
                for (auto& [cid, mine] : copy)
                {
                    const auto theirs = plugin.controller->getParamNormalized (cid);
                    if (theirs != mine)
                    {
                        mine = theirs;
                        next.add (cid, theirs);
                    }
                }
            }
            else if (copy.count (id) != 0)
            {
                copy[id] = v;
                next.add (id, v);
                behind.insert (id);
            }
        }
    }

    const bool atOnce;
    const int period;
    bool started = false;
    std::chrono::steady_clock::time_point nextBlock;
    std::map<Vst::ParamID, double> copy;
    std::set<Vst::ParamID> behind;
    Changes next;
    std::mutex mutex;
    std::vector<std::pair<Vst::ParamID, double>> said;

public:
    Instance plugin; // last: made with this host as its handler, and gone before it
};

/** A program's values on the controller, normalised: selected on an instance of its own, whose
    controller is then given the component's state as a host does after loading. */
std::map<juce::String, double> programOnController (IPluginFactory& factory, int index)
{
    Instance ref (factory);
    ref.select (index);
    MemoryStream state;
    ref.component->getState (&state);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    ref.controller->setComponentState (&state);
    std::map<juce::String, double> out;
    for (const auto& [title, id] : ref.ids)
        out[title] = ref.controller->getParamNormalized (id);
    return out;
}

struct HomeForPresets
{
    HomeForPresets()
    {
        home.createDirectory();
        ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~HomeForPresets() { home.deleteRecursively(); }
    const juce::File home { juce::File::createTempFile ("murr-host-order") };
};

} // namespace

TEST (MurrHostOrder, ValuesSentRightAfterAProgramChangeStandAndTheProgramStillReachesTheHost)
{
    const HomeForPresets presetsHome;
    Module module { juce::File (LW_MURR_VST3_BUNDLE) };
    ASSERT_NE (module.factory, nullptr);

    constexpr int drumRoom = 1, cathedral = 7;
    const auto drumRoomValues = programOnController (*module.factory, drumRoom);
    const auto cathedralValues = programOnController (*module.factory, cathedral);
    const double plate = 1.0, decay5 = std::log (5.0 / 0.2) / std::log (100.0), mix45 = 0.45;

    struct Case
    {
        const char* name;
        bool controllerAtOnce; // else when the host next reads the value
        int period;            // ms between the host's blocks
        bool sameBlock;        // the values with the program, else right after the next block
    };
    // With blocks 85 ms apart (4096 samples at 48 kHz) the values the host sends after a block
    // wait longer for the next one than the plug-in's timer (50 ms) takes to tick.
    const Case cases[] = {
        { "controller told on reading, 10 ms blocks, values with the program", false, 10, true },
        { "controller told on reading, 10 ms blocks, values after the next block", false, 10, false },
        { "controller told on reading, 85 ms blocks, values after the next block", false, 85, false },
        { "controller told at once, 10 ms blocks, values with the program", true, 10, true },
        { "controller told at once, 85 ms blocks, values after the next block", true, 85, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host (*module.factory, c.controllerAtOnce, c.period);
        auto& plugin = host.plugin;
        ASSERT_NE (plugin.program, Vst::kNoParamId);
        plugin.start();

        // A fresh instance: the program, then FLAVOUR, DECAY (which the program sets too) and MIX
        // (which it leaves alone).
        host.selectProgram (drumRoom);
        if (! c.sameBlock)
            host.play (0, true);
        host.set ("Flavour", plate);
        host.set ("DECAY", decay5);
        host.set ("MIX", mix45);
        host.play (160); // across the plug-in's timer ticks
        host.readAll();
        host.play (30);

        auto v = plugin.saved();
        EXPECT_EQ (v["flavour"].getFloatValue(), 4.0f) << "the processor's FLAVOUR";
        EXPECT_NEAR (v["decay"].getFloatValue(), 5.0f, 1e-3f);
        EXPECT_NEAR (v["mix"].getFloatValue(), 45.0f, 1e-3f);
        EXPECT_NEAR (v["predelay"].getFloatValue(), 4.0f, 1e-4f) << "the program's own values stay";
        EXPECT_NEAR (v["lowcut"].getFloatValue(), 100.0f, 1e-3f);
        EXPECT_EQ (v["preset"], "Drum Room");
        EXPECT_EQ (v["presetChanged"], "1");

        for (const auto& [title, id] : plugin.ids)
        {
            if (id == plugin.program)
                continue;
            SCOPED_TRACE (title);
            const std::map<juce::String, double> sent { { "Flavour", plate }, { "DECAY", decay5 }, { "MIX", mix45 } };
            const double expected = sent.count (title) != 0 ? sent.at (title) : drumRoomValues.at (title);
            EXPECT_NEAR (host.value (title), expected, 1e-6) << "the host's copy";
            EXPECT_NEAR (plugin.controller->getParamNormalized (id), expected, 1e-6) << "the controller";
        }

        // Then a program with nothing sent after it: its values reach the host and the
        // controller, and only through the host's own handling of what the plug-in reports.
        host.selectProgram (cathedral);
        host.play (160);
        host.readAll();
        host.play (20);
        v = plugin.saved();
        EXPECT_NEAR (v["decay"].getFloatValue(), 7.5f, 1e-4f);
        EXPECT_EQ (v["preset"], "Cathedral");
        EXPECT_EQ (v["presetChanged"], "0");
        for (const auto& [title, id] : plugin.ids)
        {
            if (id == plugin.program)
                continue;
            SCOPED_TRACE (title);
            const double expected = title == "MIX" ? mix45 : cathedralValues.at (title); // not the program's
            EXPECT_NEAR (host.value (title), expected, 1e-6) << "the host's copy";
            EXPECT_NEAR (plugin.controller->getParamNormalized (id), expected, 1e-6) << "the controller";
        }
    }
}
