// The LV2 plug-in and its editor, written on LV2's own headers around the shell processor.
//
// Every parameter is a control port (see LwLv2Ports.h), so every host reads and sets the values
// without knowing anything of the plug-in. The port is the value's owner: the plug-in follows a
// port whenever the host writes something new to it, and changes made in the face reach the
// host through the editor's write_function, never behind the port's back.
//
// The build compiles this file into each edition's LV2 module, with LW_LV2_URI set to that
// edition's URI; the edition's descriptor gives the ports.

#include "LwLv2Ports.h"
#include "LwShellDescriptor.h"

// The framework's own message loop for plug-ins: a thread of its own while no editor is open,
// the host's idle calls while one is (it needs the framework's X11 declarations).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#ifndef LW_LV2_URI
 #error "LW_LV2_URI names the plug-in; the build sets it"
#endif

namespace lw::lv2
{
namespace
{

const char* const pluginUri = LW_LV2_URI;
const char* const uiUri = LW_LV2_URI ":UI";
// The key under which the state has always been stored (and older sessions hold it).
const char* const stateKey = LW_LV2_URI ":StateString";
constexpr int defaultMaxBlock = 4096;
// The event input's size as the bundle declares it (rsz:minimumSize): all of the buffer the
// plug-in reads when the host does not say how large its buffers are.
constexpr size_t declaredEventBuffer = 8192;

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

/** The song's position as the host's time:Position events last told it, moved on by each run
    while the transport plays (hosts send a position only when it changes). */
class PlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! known)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (speed != 0.0);
        info.setPpqPosition (ppq);
        info.setTimeInSamples (frame);
        if (beatsPerBar > 0.0 && beatUnit > 0)
            info.setTimeSignature (TimeSignature { (int) beatsPerBar, beatUnit });
        return info;
    }

    void advance (uint32_t n, double sampleRate)
    {
        if (! known || speed == 0.0 || sampleRate <= 0.0)
            return;
        frame += (int64_t) (n * speed);
        ppq += n * speed / sampleRate * bpm / 60.0;
    }

    bool known = false;
    double bpm = 120.0, speed = 0.0, ppq = 0.0, beatsPerBar = 4.0;
    int beatUnit = 4;
    int64_t frame = 0;
};

struct Urids
{
    explicit Urids (const LV2_URID_Map* m)
    {
        // Without the host's map (lv2apply gives none) nothing typed can reach the plug-in:
        // every URID stays 0, which no event or state property carries.
        auto map = [m] (const char* uri) { return m != nullptr && m->map != nullptr ? m->map (m->handle, uri) : LV2_URID (0); };
        atomString = map (LV2_ATOM__String);
        atomFloat = map (LV2_ATOM__Float);
        atomDouble = map (LV2_ATOM__Double);
        atomInt = map (LV2_ATOM__Int);
        atomLong = map (LV2_ATOM__Long);
        atomObject = map (LV2_ATOM__Object);
        atomBlank = map (LV2_ATOM__Blank);
        timePosition = map (LV2_TIME__Position);
        timeBpm = map (LV2_TIME__beatsPerMinute);
        timeSpeed = map (LV2_TIME__speed);
        timeBar = map (LV2_TIME__bar);
        timeBarBeat = map (LV2_TIME__barBeat);
        timeBeatsPerBar = map (LV2_TIME__beatsPerBar);
        timeBeatUnit = map (LV2_TIME__beatUnit);
        timeFrame = map (LV2_TIME__frame);
        maxBlock = map (LV2_BUF_SIZE__maxBlockLength);
        sequenceSize = map (LV2_BUF_SIZE__sequenceSize);
        state = map (stateKey);
    }

    LV2_URID atomString, atomFloat, atomDouble, atomInt, atomLong, atomObject, atomBlank;
    LV2_URID timePosition, timeBpm, timeSpeed, timeBar, timeBarBeat, timeBeatsPerBar, timeBeatUnit, timeFrame;
    LV2_URID maxBlock, sequenceSize, state;
};

/** A number from an atom of a numeric type whose size fits it; nullopt for anything else. */
std::optional<double> numberOf (const Urids& u, uint32_t type, uint32_t size, const void* body)
{
    if (type == u.atomFloat && size >= sizeof (float)) { float v; std::memcpy (&v, body, sizeof v); return v; }
    if (type == u.atomDouble && size >= sizeof (double)) { double v; std::memcpy (&v, body, sizeof v); return v; }
    if (type == u.atomInt && size >= sizeof (int32_t)) { int32_t v; std::memcpy (&v, body, sizeof v); return v; }
    if (type == u.atomLong && size >= sizeof (int64_t)) { int64_t v; std::memcpy (&v, body, sizeof v); return (double) v; }
    return std::nullopt;
}

/** The saved-state block from its base64 text, refusing a length prefix that the text cannot
    hold (the framework would otherwise try to allocate whatever the prefix claims). */
bool decodeState (const char* data, size_t size, juce::MemoryBlock& out)
{
    const auto length = strnlen (data, size);
    const auto* dot = static_cast<const char*> (std::memchr (data, '.', length));
    if (dot == nullptr || dot == data || dot - data > 10)
        return false;
    uint64_t claimed = 0;
    for (const char* c = data; c < dot; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        claimed = claimed * 10 + (uint64_t) (*c - '0');
    }
    const auto encoded = (uint64_t) (length - (size_t) (dot - data) - 1);
    if (claimed == 0 || claimed > encoded * 6 / 8 + 3)
        return false;
    return out.fromBase64Encoding (juce::String::fromUTF8 (data, (int) length));
}

class Instance
{
public:
    Instance (double rate, const LV2_URID_Map* map, const LV2_Options_Option* options)
        : urids (map), sampleRate (rate), rows (makeShellDescriptor().params), layout (descriptorForLayout())
    {
        for (auto* o = options; o != nullptr && o->key != 0; ++o)
            if (o->key != 0 && o->type == urids.atomInt && o->size == sizeof (int32_t) && o->value != nullptr)
            {
                int32_t v;
                std::memcpy (&v, o->value, sizeof v);
                if (o->key == urids.maxBlock && v > 0)
                    maxBlock = v;
                else if (o->key == urids.sequenceSize && v >= (int32_t) sizeof (LV2_Atom_Sequence))
                    eventBuffer = (size_t) v;
            }

        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
        processor.reset (::createPluginFilter());
        processor->enableAllBuses();
        processor->setPlayHead (&playHead);

        const auto& all = processor->getParameters();
        for (size_t r = 0; r < rows.size(); ++r)
        {
            auto* p = r < (size_t) all.size() ? dynamic_cast<juce::RangedAudioParameter*> (all[(int) r]) : nullptr;
            params.push_back (p);
        }
        ports.assign (layout.count(), nullptr);
        seen = std::make_unique<std::atomic<float>[]> (rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            seen[r].store (portDefault (rows[r]));
        audio.setSize (2, maxBlock);
    }

    ~Instance() { processor->setPlayHead (nullptr); }

    void connect (uint32_t port, void* data)
    {
        if (port < ports.size())
            ports[port] = data;
    }

    void activate()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
    }

    void deactivate() { processor->releaseResources(); }

    void run (uint32_t n)
    {
        readEvents();
        applyPorts();

        if (auto* fw = control (layout.freeWheeling()))
            if ((*fw > 0.5f) != processor->isNonRealtime())
                processor->setNonRealtime (*fw > 0.5f);
        const auto* enabled = control (layout.enabled());
        // The host's enable switch bypasses on top of BYPASS (the same glide) and leaves it as it is.
        const bool hostBypass = enabled != nullptr && *enabled < 0.5f;

        const auto* inL = static_cast<const float*> (ports[PortLayout::audioIn]);
        const auto* inR = static_cast<const float*> (ports[PortLayout::audioIn + 1]);
        auto* outL = static_cast<float*> (ports[PortLayout::audioOut]);
        auto* outR = static_cast<float*> (ports[PortLayout::audioOut + 1]);

        // Runs longer than the prepared size are processed in pieces of it.
        for (uint32_t at = 0; at < n;)
        {
            const auto piece = (int) std::min<uint32_t> (n - at, (uint32_t) maxBlock);
            audio.setSize (2, piece, false, false, true);
            for (int c = 0; c < 2; ++c)
            {
                const auto* in = c == 0 ? inL : inR;
                if (in != nullptr)
                    std::memcpy (audio.getWritePointer (c), in + at, sizeof (float) * (size_t) piece);
                else
                    audio.clear (c, 0, piece);
            }
            if (hostBypass)
                processor->processBlockBypassed (audio, midi);
            else
                processor->processBlock (audio, midi);
            midi.clear();
            if (outL != nullptr)
                std::memcpy (outL + at, audio.getReadPointer (0), sizeof (float) * (size_t) piece);
            if (outR != nullptr)
                std::memcpy (outR + at, audio.getReadPointer (1), sizeof (float) * (size_t) piece);
            playHead.advance ((uint32_t) piece, sampleRate);
            at += (uint32_t) piece;
        }

        if (auto* latency = static_cast<float*> (ports[layout.latency()]))
            *latency = (float) processor->getLatencySamples();
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (urids.state == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        const auto text = block.toBase64Encoding();
        return store (handle, urids.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urids.atomString,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (urids.state == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* data = static_cast<const char*> (retrieve (handle, urids.state, &size, &type, &flags));
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type == 0 || type != urids.atomString)
            return LV2_STATE_ERR_BAD_TYPE;
        juce::MemoryBlock block;
        if (! decodeState (data, size, block))
            return LV2_STATE_ERR_UNKNOWN;
        processor->setStateInformation (block.getData(), (int) block.getSize());
        return LV2_STATE_SUCCESS;
    }

    juce::AudioProcessor& getProcessor() { return *processor; }
    juce::RangedAudioParameter* param (size_t row) const { return row < params.size() ? params[row] : nullptr; }
    size_t numRows() const { return rows.size(); }
    const PortLayout& portLayout() const { return layout; }
    /** The value the plug-in last took from a row's port. */
    float seenAtPort (size_t row) const { return seen[row].load (std::memory_order_relaxed); }

private:
    ShellDescriptor descriptorForLayout() const
    {
        ShellDescriptor d;
        d.params = rows;
        return d;
    }

    const float* control (uint32_t port) const { return static_cast<const float*> (ports[port]); }

    // The host's writes to the parameter ports. A port is followed when its reading differs
    // from what it read the last time, so a value restored from a saved state holds while the
    // host leaves the port as it was (an older session holds no port values at all).
    void applyPorts()
    {
        for (size_t r = 0; r < rows.size(); ++r)
        {
            const auto* port = control (PortLayout::firstParam + (uint32_t) r);
            auto* p = params[r];
            if (port == nullptr || p == nullptr)
                continue;
            const float reading = *port;
            const float last = seen[r].load (std::memory_order_relaxed);
            if (reading == last || (std::isnan (reading) && std::isnan (last)))
                continue;
            seen[r].store (reading, std::memory_order_relaxed);
            const float current = p->convertFrom0to1 (p->getValue());
            const float wanted = valueFromPort (rows[r], reading, current);
            const float normalised = p->convertTo0to1 (wanted);
            if (normalised != p->getValue())
            {
                p->setValue (normalised);
                p->sendValueChangedMessageToListeners (normalised);
            }
        }
    }

    void readEvents()
    {
        const auto* seq = ports[layout.events()];
        if (seq == nullptr || urids.atomObject == 0)
            return;
        // Every event and property is checked against the sequence's own size and the buffer's
        // before it is read.
        SequenceReader events (seq, eventBuffer);
        Event e;
        while (events.next (e))
        {
            if (e.type != urids.atomObject && e.type != urids.atomBlank)
                continue;
            ObjectReader object (e.body, e.size);
            if (object.objectType() != urids.timePosition)
                continue;
            uint32_t key, type, size;
            const void* value;
            std::optional<double> bar, barBeat;
            while (object.next (key, type, size, value))
            {
                const auto v = numberOf (urids, type, size, value);
                if (! v || ! std::isfinite (*v))
                    continue;
                if (key == urids.timeBpm && *v > 1.0) playHead.bpm = *v;
                else if (key == urids.timeSpeed) playHead.speed = *v;
                else if (key == urids.timeBar) bar = *v;
                else if (key == urids.timeBarBeat) barBeat = *v;
                else if (key == urids.timeBeatsPerBar && *v >= 1.0 && *v <= 64.0) playHead.beatsPerBar = *v;
                else if (key == urids.timeBeatUnit && *v >= 1.0 && *v <= 32.0) playHead.beatUnit = (int) *v;
                else if (key == urids.timeFrame) playHead.frame = (int64_t) *v;
            }
            if (bar && barBeat)
                playHead.ppq = (*bar * playHead.beatsPerBar + *barBeat) * 4.0 / playHead.beatUnit;
            playHead.known = true;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    const Urids urids;
    const double sampleRate;
    int maxBlock = defaultMaxBlock;
    size_t eventBuffer = declaredEventBuffer;
    const std::vector<SettingInfo> rows;
    const PortLayout layout;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<void*> ports;
    std::unique_ptr<std::atomic<float>[]> seen;
    PlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

/** The editor in a window of the host's, on the host's thread: the host's idle calls run the
    framework's message loop. Face changes go to the host as port writes, with touch for
    gestures where the host offers it. */
class UiInstance final : private juce::Component,
                         private juce::ComponentListener,
                         private juce::AudioProcessorParameter::Listener
{
public:
    UiInstance (Instance& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
                void* parent, const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, LV2UI_Widget* widget)
        : plugin (pluginIn), write (writeIn), controller (controllerIn), hostResize (resizeIn), touch (touchIn),
          synced (plugin.numRows(), false)
    {
        editor.reset (plugin.getProcessor().createEditorIfNeeded());
        if (editor != nullptr)
        {
            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }
        setOpaque (true);
        addToDesktop (0, parent);
        *widget = getWindowHandle();
        setVisible (true);
        requestResize();
        for (size_t r = 0; r < plugin.numRows(); ++r)
            if (auto* p = plugin.param (r))
                p->addListener (this);
    }

    ~UiInstance() override
    {
        for (size_t r = 0; r < plugin.numRows(); ++r)
            if (auto* p = plugin.param (r))
                p->removeListener (this);
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            plugin.getProcessor().editorBeingDeleted (editor.get());
        }
        editor.reset();
        // Off the desktop while the host still drives the loop: once `loop` is gone the
        // framework's own message thread runs again, and must find no window of ours.
        removeFromDesktop();
    }

    bool ok() const { return editor != nullptr; }

    // The host tells what its port holds. The first time for each row: when the plug-in has
    // already taken that reading and still runs at another value (a restored state), the host
    // is told the plug-in's value, so its controls show what sounds.
    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        const auto row = plugin.portLayout().rowOf (port);
        if (row < 0 || format != 0 || size != sizeof (float) || buffer == nullptr || synced[(size_t) row])
            return;
        synced[(size_t) row] = true;
        float hostValue;
        std::memcpy (&hostValue, buffer, sizeof hostValue);
        auto* p = plugin.param ((size_t) row);
        if (p == nullptr || hostValue != plugin.seenAtPort ((size_t) row))
            return;
        // Compared where the parameter keeps its value, so that a value's round trip through
        // the knob's travel is no change.
        if (std::abs (p->convertTo0to1 (hostValue) - p->getValue()) > 1.0e-6f)
            writePort ((uint32_t) row, p->convertFrom0to1 (p->getValue()));
    }

    int idle()
    {
        loop->processPendingEvents();
        return 0;
    }

    int hostAsksSize (int w, int h)
    {
        const juce::ScopedValueSetter<bool> s (resizingForHost, true);
        setSize (w, h);
        return 0;
    }

private:
    void resized() override
    {
        if (editor != nullptr)
        {
            const juce::ScopedValueSetter<bool> s (resizingForHost, true);
            editor->setBoundsConstrained (getLocalBounds());
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! resizingForHost)
            requestResize();
    }

    void requestResize()
    {
        if (editor == nullptr)
            return;
        const auto w = editor->getWidth(), h = editor->getHeight();
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize (hostResize->handle, w, h);
        const juce::ScopedValueSetter<bool> s (resizingForHost, true);
        setSize (w, h);
    }

    // Changes on the message thread come from the face or a restored state: the host hears of
    // them through the port. Those on the audio thread came from the port itself.
    void parameterValueChanged (int index, float normalised) override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (auto* p = plugin.param ((size_t) index))
            writePort ((uint32_t) index, p->convertFrom0to1 (normalised));
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (touch != nullptr && touch->touch != nullptr && juce::MessageManager::existsAndIsCurrentThread())
            touch->touch (touch->handle, PortLayout::firstParam + (uint32_t) index, starting);
    }

    void writePort (uint32_t row, float value)
    {
        if (write != nullptr)
            write (controller, PortLayout::firstParam + row, sizeof (float), 0, &value);
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    Instance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* touch;
    std::vector<bool> synced;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};

const LV2_State_Interface stateInterface {
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    { return static_cast<Instance*> (h)->save (store, handle); },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    { return static_cast<Instance*> (h)->restore (retrieve, handle); }
};

const LV2_Descriptor pluginDescriptor {
    pluginUri,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        if (! (rate > 0.0))
            return nullptr;
        const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
        try
        {
            return new Instance (rate, map, options);
        }
        catch (...)
        {
            return nullptr;
        }
    },
    [] (LV2_Handle h, uint32_t port, void* data) { static_cast<Instance*> (h)->connect (port, data); },
    [] (LV2_Handle h) { static_cast<Instance*> (h)->activate(); },
    [] (LV2_Handle h, uint32_t n) { static_cast<Instance*> (h)->run (n); },
    [] (LV2_Handle h) { static_cast<Instance*> (h)->deactivate(); },
    [] (LV2_Handle h) { delete static_cast<Instance*> (h); },
    [] (const char* uri) -> const void*
    {
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
    }
};

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h) { return static_cast<UiInstance*> (h)->idle(); } };
const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle h, int w, int h2)
                                     { return static_cast<UiInstance*> (h)->hostAsksSize (w, h2); } };

const LV2UI_Descriptor uiDescriptor {
    uiUri,
    [] (const LV2UI_Descriptor*, const char* uri, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* plugin = static_cast<Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
        if (uri == nullptr || std::strcmp (uri, pluginUri) != 0 || plugin == nullptr || parent == nullptr || widget == nullptr)
            return nullptr;
        auto ui = std::make_unique<UiInstance> (*plugin, write, controller, parent,
                                                static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)),
                                                static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch)),
                                                widget);
        return ui->ok() ? ui.release() : nullptr;
    },
    [] (LV2UI_Handle h) { delete static_cast<UiInstance*> (h); },
    [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { static_cast<UiInstance*> (h)->portEvent (port, size, format, buffer); },
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0) return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0) return &resizeInterface;
        return nullptr;
    }
};

} // namespace
} // namespace lw::lv2

extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &lw::lv2::pluginDescriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &lw::lv2::uiDescriptor : nullptr;
}
}
