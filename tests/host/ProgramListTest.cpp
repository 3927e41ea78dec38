// The module's program list as a VST3 host reads it (the framework's own host does not list
// programs for a module with one): the factory's component and controller, connected, and the
// controller's unit information asked for its program list.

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
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <cstring>

using namespace Steinberg;

namespace
{
    // Asks an object for another of its interfaces. The result is null when the object is null or
    // refuses; otherwise queryInterface has added a reference, which the caller must release. The
    // cast from void* is unchecked, so the iid has to be the one that belongs to Interface.
    template <typename Interface>
    Interface* query (FUnknown* from, const TUID iid)
    {
        void* out = nullptr;
        return from != nullptr && from->queryInterface (iid, &out) == kResultOk ? static_cast<Interface*> (out) : nullptr;
    }

    // Reads UTF-16 units up to the terminating zero, so the array passed in must be terminated;
    // the caller below starts from a zeroed one.
    juce::String text (const Vst::String128 s)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
    }
}

TEST (HostSees, ProgramListHasOneNamedProgram)
{
    const auto so = juce::File (LW_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Fenwild Murr Kest.so");
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails this load
    // rather than a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded afterwards.
    void* module = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && leave != nullptr && getFactory != nullptr);
    // The entry function takes the dlopen handle and has to succeed before the factory is asked
    // for; leave() is its counterpart at the end.
    ASSERT_TRUE (entry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    TUID componentId {}, controllerId {};
    bool haveComponent = false, haveController = false;
    // The component and its controller are registered as separate classes, told apart by category.
    // Class ids are raw byte arrays, hence memcpy, and the flags record that each was found.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        factory->getClassInfo (i, &info);
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            haveComponent = true;
        }
        if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
        {
            std::memcpy (controllerId, info.cid, sizeof (TUID));
            haveController = true;
        }
    }
    ASSERT_TRUE (haveComponent && haveController);

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent_iid, reinterpret_cast<void**> (&component)), kResultOk);
    ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    auto* componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    // Each side is given the other, so messages can pass both ways. This comes after both
    // initialize calls and before the units are queried.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    auto* units = query<Vst::IUnitInfo> (controller, Vst::IUnitInfo_iid);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    // Programs are looked up by the list's own id, taken from the info just read, not by the
    // list's index; the 0 is the program's index within that list.
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    EXPECT_EQ (text (name), "Default");

    // Teardown mirrors set-up: the peers part before their references go, and terminate precedes
    // the last release of each object. The objects' code lives in the module, so dlclose must come
    // last.
    units->release();
    controllerPoint->disconnect (componentPoint);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->release();
    componentPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
    leave();
    dlclose (module);
}
