// The full edition's presets as a VST3 host meets them: a program list on the controller, the
// program parameter that selects one, and the state that the host saves with the project and
// gives back to both halves of the plug-in when it opens the project again.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wextra"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
template <typename Interface>
Interface* query (FUnknown* from, const TUID iid)
{
    void* out = nullptr;
    return from != nullptr && from->queryInterface (iid, &out) == kResultOk ? static_cast<Interface*> (out) : nullptr;
}

juce::String text (const Vst::String128 s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

/** What the plug-in tells its host: edits, restarts, and the values its processing reports. */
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
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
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
    bool restartedForValues()
    {
        const std::lock_guard<std::mutex> l (mutex);
        for (auto f : restarts)
            if ((f & Vst::kParamValuesChanged) != 0)
                return true;
        return false;
    }

    std::mutex mutex;
    std::vector<std::pair<Vst::ParamID, double>> edits;
    std::vector<int32> restarts;
};

/** A block's parameter changes: one point per parameter, enough for what a plug-in reports. */
struct Queue : Vst::IParamValueQueue
{
    explicit Queue (Vst::ParamID i) : id (i) {}
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32, int32& offset, Vst::ParamValue& v) override
    {
        offset = 0;
        v = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue v, int32& index) override
    {
        value = v;
        index = 0;
        return kResultTrue;
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    Vst::ParamID id;
    double value = 0.0;
};

struct Changes : Vst::IParameterChanges
{
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 i) override { return &queues[(size_t) i]; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
            {
                index = (int32) i;
                return &queues[i];
            }
        index = (int32) queues.size();
        queues.emplace_back (id);
        return &queues.back();
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    std::vector<Queue> queues;
};

/** The module, opened once for the test. */
struct Module
{
    Module()
    {
        const auto so = juce::File (LW_MURR_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Fenwild Murr.so");
        handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        leave = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        if (entry != nullptr && leave != nullptr && getFactory != nullptr && entry (handle))
            factory = getFactory();
    }
    ~Module()
    {
        if (factory != nullptr)
        {
            factory->release();
            leave();
        }
        if (handle != nullptr)
            dlclose (handle);
    }
    void* handle = nullptr;
    bool (*leave)() = nullptr;
    IPluginFactory* factory = nullptr;
};

/** One instance as a host makes it: the component and the controller, connected. */
struct Instance
{
    explicit Instance (IPluginFactory& factory)
    {
        TUID componentId {}, controllerId {};
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};
            factory.getClassInfo (i, &info);
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentId, info.cid, sizeof (TUID));
            if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerId, info.cid, sizeof (TUID));
        }
        factory.createInstance (componentId, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        factory.createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller));
        if (component == nullptr || controller == nullptr)
            return;
        component->initialize (nullptr);
        controller->initialize (nullptr);
        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                program = info.id;
                programSteps = info.stepCount;
            }
            ids[text (info.title)] = info.id;
        }
    }

    ~Instance()
    {
        if (componentPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
            controllerPoint->release();
            componentPoint->release();
        }
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    /** The component's saved state: the parameters' plain values by id, and the preset mark.
        (The processor's values; the controller hears of a change made off its message thread
        only through the host's processing, which this test does not run.) */
    std::map<juce::String, juce::String> saved()
    {
        MemoryStream stream;
        component->getState (&stream);
        std::map<juce::String, juce::String> out;
        // The framework's container: "VC2!", the document's length, the document.
        const auto* bytes = static_cast<const char*> (stream.getData());
        if (stream.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
            return out;
        uint32 length = 0;
        std::memcpy (&length, bytes + 4, 4);
        const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) std::min<int64> (length, stream.getSize() - 8)));
        if (xml == nullptr)
            return out;
        for (auto* child : xml->getChildIterator())
            out[child->getStringAttribute ("id")] = child->getStringAttribute ("value");
        out["preset"] = xml->getStringAttribute ("preset");
        out["presetChanged"] = xml->getStringAttribute ("presetChanged");
        return out;
    }

    /** Starts processing, as a host does before it plays. */
    void start()
    {
        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 64, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
    }

    /** One block of silence; what the plug-in reports of its parameters on the way out. */
    std::vector<std::pair<Vst::ParamID, double>> block()
    {
        std::vector<float> samples (4 * 64, 0.0f);
        float* ins[] = { samples.data(), samples.data() + 64 };
        float* outs[] = { samples.data() + 128, samples.data() + 192 };
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = ins;
        out.channelBuffers32 = outs;
        Changes inChanges, outChanges;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        processor->process (data);
        std::vector<std::pair<Vst::ParamID, double>> reported;
        for (auto& q : outChanges.queues)
            reported.push_back ({ q.id, q.value });
        return reported;
    }

    void stop()
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
        processor = nullptr;
    }

    /** A host's program change: the controller's program parameter set to the program. */
    void select (int index)
    {
        controller->setParamNormalized (program, (double) index / programSteps);
    }

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::ParamID program = Vst::kNoParamId;
    int32 programSteps = 1;
    std::map<juce::String, Vst::ParamID> ids;
};

TEST (MurrModulePrograms, SelectedSavedAndRecalledWithoutUndoingTheUsersChange)
{
    const juce::File home (juce::File::createTempFile ("murr-programs"));
    home.createDirectory();
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    Module module;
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

    Module module;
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

        Instance b (*module.factory);
        Handler handler;
        b.controller->setComponentHandler (&handler);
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

        // Another program with no restore after it: applied at once, and the host, told a moment
        // later, reads the program's values on the controller too.
        b.select (7);
        EXPECT_NEAR (b.saved()["decay"].getFloatValue(), 7.5f, 1e-4f);
        const double decay75 = std::log (7.5 / 0.2) / std::log (100.0);
        for (int k = 0; k < 400 && ! (handler.restartedForValues()
                                      && std::abs (b.controller->getParamNormalized (b.ids["DECAY"]) - decay75) < 1e-4); ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_NEAR (b.controller->getParamNormalized (b.ids["DECAY"]), decay75, 1e-4);
        EXPECT_TRUE (handler.restartedForValues());
        b.controller->setComponentHandler (nullptr);
    }
    home.deleteRecursively();
}

} // namespace
