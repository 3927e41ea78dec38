#pragma once

// A built VST3 module driven through the SDK's own interfaces, as a host drives it: the module
// opened with dlopen, its factory's component and controller made and connected, processing
// started, blocks run with the host's parameter changes in and the plug-in's out. (Vst3Module.h
// loads a module through the framework's hosting instead, which hides these calls.)

#include <juce_core/juce_core.h>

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

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace lw::test::vst3
{

using namespace Steinberg;

template <typename Interface>
Interface* query (FUnknown* from, const TUID iid)
{
    void* out = nullptr;
    return from != nullptr && from->queryInterface (iid, &out) == kResultOk ? static_cast<Interface*> (out) : nullptr;
}

inline juce::String text (const Vst::String128 s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

/** One parameter's changes in a block: its last point only, which is all the framework's
    wrapper reads and all it writes. */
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

/** A block's parameter changes, in the order they were added. */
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

    void add (Vst::ParamID id, double v)
    {
        int32 index = 0, point = 0;
        addParameterData (id, index)->addPoint (0, v, point);
    }

    std::vector<Queue> queues;
};

/** The module of a bundle ("<name>.vst3/Contents/x86_64-linux/<name>.so"), open for as long as
    this lives; `factory` is null when it could not be opened. */
struct Module
{
    explicit Module (const juce::File& bundle)
    {
        const auto so = bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so");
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
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void* handle = nullptr;
    bool (*leave)() = nullptr;
    IPluginFactory* factory = nullptr;
};

/** One instance as a host makes it: the component and the controller, initialised and
    connected; `ids` maps each parameter's title to its id. `component` or `controller` is null
    when the factory could not make it. A host's component handler is given to the controller
    before the two are connected, as hosts do (the framework hands it on to the processor only
    then). */
struct Instance
{
    explicit Instance (IPluginFactory& factory, Vst::IComponentHandler* handler = nullptr)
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
        if (handler != nullptr)
            controller->setComponentHandler (handler);
        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                program = info.id;
                programSteps = std::max (1, (int) info.stepCount);
            }
            ids[text (info.title)] = info.id;
        }
    }

    ~Instance()
    {
        if (processor != nullptr)
            stop();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** The component's saved state: the parameters' plain values by id, and the preset mark as
        "preset" and "presetChanged". Empty when the state is not the framework's container. */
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

    /** Starts processing, as a host does before it plays: 48 kHz, blocks of 64. */
    void start()
    {
        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
    }

    /** One block of silence with the host's changes (none when null); what the plug-in reports
        of its parameters on the way out, in its order. */
    std::vector<std::pair<Vst::ParamID, double>> block (Changes* in = nullptr)
    {
        std::vector<float> samples (4 * blockSize, 0.0f);
        float* ins[] = { samples.data(), samples.data() + blockSize };
        float* outs[] = { samples.data() + 2 * blockSize, samples.data() + 3 * blockSize };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
        Changes none, outChanges;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = in != nullptr ? in : &none;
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

    /** The normalised value of a program index on the program parameter. */
    double programValue (int index) const { return (double) index / programSteps; }

    /** A host's program change on the controller's program parameter. */
    void select (int index) { controller->setParamNormalized (program, programValue (index)); }

    static constexpr int32 blockSize = 64;

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::ParamID program = Vst::kNoParamId;
    int32 programSteps = 1;
    std::map<juce::String, Vst::ParamID> ids;
};

} // namespace lw::test::vst3
