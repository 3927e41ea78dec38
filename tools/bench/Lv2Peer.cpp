/*
 * Hosts one stereo LV2 plug-in through lilv and runs audio through it block by block. load() finds
 * the plug-in, offers it the host features, gives its ports memory and activates it; after that,
 * run() connects the caller's audio, readies the event buffers, processes a block and delivers
 * worker responses. The plug-in calls back into the same Impl during this, to map URIs or schedule
 * work, so features, options and port buffers all live there. run() needs a load() that returned
 * an empty text.
 */
#include "Lv2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lw::bench
{

namespace
{
constexpr std::size_t atomCapacity = 8192; // bytes of each event port's buffer
}

// Features, callback handles and connected ports hold raw addresses of this object or its members,
// so it must stay where it was built; Lv2Peer keeps it on the heap through its unique_ptr.
struct Lv2Peer::Impl
{
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::string name;

    // The host's URI map: a URID is an index into this list, plus one.
    std::vector<std::string> uris;
    LV2_URID_Map map { this, &Impl::mapUri };
    LV2_URID_Unmap unmap { this, &Impl::unmapUri };

    // The options table points at these values instead of copying them, so load() sets them before
    // it instantiates the plug-in.
    int32_t minBlock = 1, maxBlock = 0;
    float rateOption = 48000.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    // A worker that does the work at once, on the calling thread, and hands the responses over
    // after the run that asked (the plug-ins measured do no work at their defaults).
    LV2_Worker_Schedule schedule { this, &Impl::scheduleWork };
    LV2_Feature scheduleFeature { LV2_WORKER__schedule, &schedule };
    // Stays null when the plug-in offers no worker interface, and also while it is being
    // instantiated, because load() asks for it afterwards.
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<char>> responses;

    // Port indices in the plug-in's own order; channel c of run() goes to entry c.
    std::vector<int> audioIn, audioOut;
    std::vector<float> controls;                     // one value a port; controls are read from here
    std::vector<std::vector<float>> spare;           // buffers for audio-rate ports we do not feed
    std::vector<std::vector<uint64_t>> atomIns, atomOuts; // 8-byte aligned event buffers
    uint32_t sequenceType = 0, chunkType = 0;
    const float* connectedIn[2] {};
    float* connectedOut[2] {};

    // Looks the URI up linearly and appends it if it is new, so a repeated URI gets the same
    // number. The first URI gets 1 and the second 2; 0 is never given out, as LV2 reserves it for
    // "no URID".
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Impl*> (handle);
        for (std::size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }

    // Undoes the plus one of mapUri: URID 1 reads entry 0. Zero, or a number not yet given out,
    // yields null.
    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<Impl*> (handle);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }

    // Passes its own handle on to work(), so respond() gets this same Impl back. Without a worker
    // the request is refused with an error.
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Impl*> (handle);
        if (self.worker == nullptr || self.worker->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self.worker->work (lilv_instance_get_handle (self.instance), &Impl::respond, handle, size, data);
    }

    // Copies the bytes, because the plug-in's data need only last for this call while the response
    // waits until afterRun().
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Impl*> (handle);
        const auto* bytes = static_cast<const char*> (data);
        self.responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Delivers the queued responses in the order they were made, then calls end_run, which LV2
    // places after the responses of a cycle. The queue is emptied even if the plug-in takes no
    // responses, so nothing carries over to the next block.
    void afterRun()
    {
        if (worker == nullptr)
            return;
        if (worker->work_response != nullptr)
            for (const auto& r : responses)
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) r.size(), r.data());
        responses.clear();
        if (worker->end_run != nullptr)
            worker->end_run (lilv_instance_get_handle (instance));
    }

    // Needed before each run, since the plug-in overwrites its output headers. An input becomes a
    // sequence with no events, its size covering the body header alone. An output is a chunk whose
    // size tells the plug-in its room: 8192 bytes less the 8-byte atom header, 8184.
    void resetAtoms()
    {
        for (auto& b : atomIns)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (b.data());
            seq->atom.type = sequenceType;
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        for (auto& b : atomOuts)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (b.data());
            atom->type = chunkType;
            atom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
        }
    }

    ~Impl()
    {
        // The instance goes first, as it was made from the world's data.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }
};

Lv2Peer::Lv2Peer() : impl (std::make_unique<Impl>()) {}

// Defined here because the unique_ptr can delete Impl only where its type is complete.
Lv2Peer::~Lv2Peer() = default;

const std::string& Lv2Peer::name() const
{
    return impl->name;
}

// Call it once per object: it creates a new world and appends to the port lists. Once the plug-in
// is found, failures are gathered in one text instead of returned at once, so the class nodes are
// still freed.
std::string Lv2Peer::load (const std::string& bundleDir, const std::string& uri, double rate, int maxBlock)
{
    auto& m = *impl;
    m.world = lilv_world_new();
    std::string dir = bundleDir;
    // A bundle URI has to end in a slash: "/x/a.lv2" becomes "/x/a.lv2/".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    LilvNode* bundle = lilv_new_file_uri (m.world, nullptr, dir.c_str());
    lilv_world_load_bundle (m.world, bundle);
    lilv_node_free (bundle);

    LilvNode* wanted = lilv_new_uri (m.world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (m.world), wanted);
    lilv_node_free (wanted);
    if (plugin == nullptr)
        return "no LV2 plug-in " + uri + " in " + bundleDir;
    if (LilvNode* n = lilv_plugin_get_name (plugin))
    {
        m.name = lilv_node_as_string (n);
        lilv_node_free (n);
    }

    m.sequenceType = m.map.map (m.map.handle, LV2_ATOM__Sequence);
    m.chunkType = m.map.map (m.map.handle, LV2_ATOM__Chunk);
    m.maxBlock = maxBlock;
    m.rateOption = (float) rate;
    const auto intType = m.map.map (m.map.handle, LV2_ATOM__Int);
    const auto floatType = m.map.map (m.map.handle, LV2_ATOM__Float);
    // The entry of zeros ends the list. The nominal length shares the maximum's variable, so the
    // two always agree.
    m.options = {
        { LV2_OPTIONS_INSTANCE, 0, m.map.map (m.map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &m.minBlock },
        { LV2_OPTIONS_INSTANCE, 0, m.map.map (m.map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &m.maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, m.map.map (m.map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &m.maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, m.map.map (m.map.handle, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &m.rateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    m.optionsFeature.data = m.options.data();
    const LV2_Feature* features[] = { &m.mapFeature, &m.unmapFeature, &m.optionsFeature, &m.boundedFeature,
                                      &m.scheduleFeature, nullptr };

    const uint32_t ports = lilv_plugin_get_num_ports (plugin);
    std::vector<float> mins (ports), maxs (ports), defs (ports);
    lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());

    LilvNode* audioClass = lilv_new_uri (m.world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (m.world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (m.world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (m.world, LV2_ATOM__AtomPort);

    m.instance = lilv_plugin_instantiate (plugin, rate, features);
    std::string problem;
    if (m.instance == nullptr)
        problem = "the plug-in " + uri + " could not be instantiated";
    else
        m.worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (m.instance, LV2_WORKER__interface));

    // Sized once before any port is connected, since the plug-in keeps the address of its element.
    m.controls.assign (ports, 0.0f);
    m.spare.reserve (ports);
    m.atomIns.reserve (ports);
    m.atomOuts.reserve (ports);
    // Skipped entirely when instantiation failed, as there is no instance to connect to.
    for (uint32_t i = 0; i < ports && problem.empty(); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool input = lilv_port_is_a (plugin, port, inputClass);
        // Only noted here; run() connects these, because their buffers belong to the caller.
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            (input ? m.audioIn : m.audioOut).push_back ((int) i);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // lilv gives NaN for a value the bundle leaves out. With no default and a minimum of
            // 0.5 the control starts at 0.5; with neither, at 0.
            m.controls[i] = std::isnan (defs[i]) ? (std::isnan (mins[i]) ? 0.0f : mins[i]) : defs[i];
            lilv_instance_connect_port (m.instance, i, &m.controls[i]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto& list = input ? m.atomIns : m.atomOuts;
            list.emplace_back (atomCapacity / sizeof (uint64_t), 0);
            lilv_instance_connect_port (m.instance, i, list.back().data());
        }
        else
        {
            m.spare.emplace_back ((std::size_t) maxBlock, 0.0f); // CV and the like: silence
            lilv_instance_connect_port (m.instance, i, m.spare.back().data());
        }
    }
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);

    // run() indexes two ports each way without checking, so other counts are refused here. An
    // earlier problem keeps its own text.
    if (problem.empty() && (m.audioIn.size() != 2 || m.audioOut.size() != 2))
        problem = "the plug-in " + uri + " has " + std::to_string (m.audioIn.size()) + " audio inputs and "
                + std::to_string (m.audioOut.size()) + " outputs; the bench runs two of each";
    if (problem.empty())
    {
        m.resetAtoms();
        lilv_instance_activate (m.instance);
    }
    return problem;
}

// n must not exceed load()'s maxBlock: the spare buffers hold just that many frames, and the
// plug-in was told that limit.
void Lv2Peer::run (const float* const* in, float* const* out, int n)
{
    auto& m = *impl;
    // The remembered pointers start null, so the first block connects both channels. Each
    // assignment inside a call records the new buffer as it is connected.
    for (int c = 0; c < 2; ++c)
    {
        // Connected again only when the buffers move, as a host with fixed buffers does.
        if (m.connectedIn[c] != in[c])
            lilv_instance_connect_port (m.instance, (uint32_t) m.audioIn[(size_t) c], const_cast<float*> (m.connectedIn[c] = in[c]));
        if (m.connectedOut[c] != out[c])
            lilv_instance_connect_port (m.instance, (uint32_t) m.audioOut[(size_t) c], m.connectedOut[c] = out[c]);
    }
    m.resetAtoms();
    lilv_instance_run (m.instance, (uint32_t) n);
    m.afterRun();
}

} // namespace lw::bench
