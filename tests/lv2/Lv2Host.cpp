/*
 * Runs an LV2 plug-in and its editor inside the test process. Model turns a bundle's Turtle files
 * into triples, and Plugin::Impl::load uses them to find the binary, lay out the ports and
 * instantiate the plug-in. Each Plugin::run then fills the event input, calls the plug-in and
 * reads what it announced. Control values live in the ports vector, whose addresses the plug-in
 * holds, so setters, editor writes and runs all share that memory. A Ui borrows the Plugin's
 * instance and library, so it must be destroyed before the Plugin.
 */
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <cmath>
#include <cstring>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <sys/wait.h>
#include <unordered_map>

namespace lw::lv2
{

//==============================================================================
namespace
{
    // Turns escapes such as "%20" into their byte: 20 in hex is 32, a space. A '%' without two hex
    // digits after it is copied as it stands.
    std::string percentDecoded (const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (s[i] == '%' && i + 2 < s.size())
            {
                const auto hex = s.substr (i + 1, 2);
                char* end = nullptr;
                const long v = std::strtol (hex.c_str(), &end, 16);
                if (end == hex.c_str() + 2)
                {
                    out += (char) v;
                    // With the loop's own step this passes the three characters of the escape.
                    i += 2;
                    continue;
                }
            }
            out += s[i];
        }
        return out;
    }

    // The inverse of pathOf for an absolute path. Bytes outside the kept set become two hex
    // digits: a space is 0x20, so hex[2] and hex[0] give "%20". The bytes are read as unsigned, or
    // one above 127 would index hex with a negative number.
    std::string fileUri (const std::string& path)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out = "file://";
        for (unsigned char c : path)
        {
            if (std::isalnum (c) || std::strchr ("/-._~", c) != nullptr)
                out += (char) c;
            else
            {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    std::string pathOf (const std::string& uri)
    {
        return uri.rfind ("file://", 0) == 0 ? percentDecoded (uri.substr (7)) : std::string();
    }

    // The whole standard output of a program run without a shell.
    std::optional<std::string> runAndRead (const std::vector<std::string>& argv)
    {
        // The child writes to fds[1] and the parent reads from fds[0]. The caller gets nullopt
        // when the pipe or fork fails, the program cannot be started, or it ends with a non-zero
        // status.
        int fds[2];
        if (::pipe (fds) != 0)
            return std::nullopt;

        const pid_t pid = ::fork();
        if (pid < 0)
            return std::nullopt;

        if (pid == 0)
        {
            ::dup2 (fds[1], 1);
            ::close (fds[0]);
            ::close (fds[1]);
            // The pointers refer to argv's own strings, which live until exec replaces the
            // process. execvp needs the null at the end, and returns only on failure, which the
            // exit status 127 then reports.
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back (const_cast<char*> (a.c_str()));
            args.push_back (nullptr);
            ::execvp (args[0], args.data());
            ::_exit (127);
        }

        ::close (fds[1]);
        std::string out;
        std::array<char, 4096> chunk;
        // Reads to the end before waiting: a child with more output than the pipe holds would
        // block on its write, and waitpid would never return. The end is seen only because the
        // parent has closed its own copy of the write end.
        for (;;)
        {
            const auto got = ::read (fds[0], chunk.data(), chunk.size());
            if (got <= 0)
                break;
            out.append (chunk.data(), (size_t) got);
        }
        ::close (fds[0]);

        int status = 0;
        ::waitpid (pid, &status, 0);
        // A child ended by a signal has no exit status and counts as a failure too, so partial
        // output is never returned.
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return std::nullopt;
        return out;
    }

    // One term of an N-Triples line from `at`; "" when the line holds none there.
    std::string readTerm (const std::string& line, size_t& at)
    {
        // `at` is left just after the term, so three calls in a row give subject, predicate and
        // object.
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size())
            return {};

        if (line[at] == '<')
        {
            const auto end = line.find ('>', at);
            if (end == std::string::npos)
                return {};
            auto iri = line.substr (at + 1, end - at - 1);
            at = end + 1;
            return iri;
        }

        if (line[at] == '_')
        {
            // With no space left, `end` is npos: the node is the rest of the line, and the next
            // call finds `at` past the end and returns "".
            const auto end = line.find (' ', at);
            auto node = line.substr (at, end - at);
            at = end;
            return node;
        }

        if (line[at] == '"')
        {
            // The opening quote is kept as a marker. It tells a literal from an IRI with the same
            // text, and keeps an empty literal from looking like a missing term.
            std::string text = "\"";
            for (++at; at < line.size() && line[at] != '"'; ++at)
            {
                if (line[at] == '\\' && at + 1 < line.size())
                {
                    // Steps onto the escaped character, so that an escaped quote does not end the
                    // literal. Characters other than n, t and r stand for themselves here.
                    const char e = line[++at];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                    continue;
                }
                text += line[at];
            }
            ++at;
            // A language tag or a datatype is not kept: the tests read the lexical form.
            if (at < line.size() && line[at] == '@')
                while (at < line.size() && line[at] != ' ')
                    ++at;
            if (at + 1 < line.size() && line[at] == '^' && line[at + 1] == '^')
            {
                at += 2;
                // Called only to move `at` past the datatype's IRI; "5"^^<type> gives the marker
                // and 5.
                readTerm (line, at);
            }
            return text;
        }

        return {};
    }
}

std::string literal (const std::string& node)
{
    return ! node.empty() && node[0] == '"' ? node.substr (1) : std::string();
}

bool Model::readFile (const std::string& path, const std::string& base)
{
    // The base lets sordi resolve relative IRIs against the file's own URI, so a reference to a
    // neighbouring file comes out as a full file URI that pathOf can turn into a path.
    const auto out = runAndRead ({ "sordi", "-i", "turtle", "-o", "ntriples", path, base });
    if (! out)
    {
        error = "sordi could not read " + path;
        return false;
    }

    files.push_back (path);
    size_t start = 0;
    while (start < out->size())
    {
        auto end = out->find ('\n', start);
        // The last line may lack its newline; `start` then ends up past the size and the loop
        // stops.
        if (end == std::string::npos)
            end = out->size();
        const auto line = out->substr (start, end - start);
        start = end + 1;

        size_t at = 0;
        Triple t;
        t.s = readTerm (line, at);
        t.p = readTerm (line, at);
        t.o = readTerm (line, at);
        // A line that does not hold three terms, such as a blank one, is dropped.
        if (! t.s.empty() && ! t.p.empty() && ! t.o.empty())
            triples.push_back (std::move (t));
    }
    return true;
}

Model Model::readBundle (const std::string& bundleDir)
{
    // If the manifest cannot be read, the model comes back without triples. If a later file fails,
    // it keeps the triples read so far; in both cases `error` says which file it was.
    Model m;
    const auto manifest = bundleDir + "/manifest.ttl";
    if (! m.readFile (manifest, fileUri (manifest)))
        return m;

    // The links are collected first because readFile appends to m.triples, which could move the
    // elements under a loop over them. It also means that only the manifest's own links are
    // followed.
    std::vector<std::string> seeAlso;
    for (const auto& t : m.triples)
        if (t.p == ns::rdfs + "seeAlso")
            seeAlso.push_back (t.o);

    for (const auto& uri : seeAlso)
    {
        const auto path = pathOf (uri);
        // Several subjects may point to the same file; it is read once, so its triples are not
        // doubled.
        if (std::find (m.files.begin(), m.files.end(), path) == m.files.end() && ! m.readFile (path, uri))
            return m;
    }
    return m;
}

// Results keep the order in which the triples were read, and a repeated statement gives a repeated
// result.
std::vector<std::string> Model::objects (const std::string& s, const std::string& p) const
{
    std::vector<std::string> out;
    for (const auto& t : triples)
        if (t.s == s && t.p == p)
            out.push_back (t.o);
    return out;
}

std::optional<std::string> Model::object (const std::string& s, const std::string& p) const
{
    // The first match in reading order wins, so the manifest's statements come before those of the
    // files it links to.
    for (const auto& t : triples)
        if (t.s == s && t.p == p)
            return t.o;
    return std::nullopt;
}

std::vector<std::string> Model::subjects (const std::string& p, const std::string& o) const
{
    std::vector<std::string> out;
    for (const auto& t : triples)
        if (t.p == p && t.o == o)
            out.push_back (t.s);
    return out;
}

bool Model::has (const std::string& s, const std::string& p, const std::string& o) const
{
    return std::any_of (triples.begin(), triples.end(),
                        [&] (const Triple& t) { return t.s == s && t.p == p && t.o == o; });
}

//==============================================================================
struct Plugin::Impl
{
    // One port, at its LV2 index in `ports`. For a control port, `value` is the very memory the
    // plug-in is connected to.
    struct Port
    {
        std::string symbol;
        bool input = false, audio = false, control = false, atomPort = false;
        float value = 0.0f;
    };

    // The host's URID map and unmap.
    std::vector<std::string> uris { "" };
    std::unordered_map<std::string, LV2_URID> ids;

    // Gives the same URI the same number each time. `uris` starts with one empty entry, so the
    // first URI gets 1; 0 is reserved in LV2 for no URID.
    LV2_URID map (const char* text)
    {
        const auto it = ids.find (text);
        if (it != ids.end())
            return it->second;
        uris.emplace_back (text);
        return ids[text] = (LV2_URID) (uris.size() - 1);
    }

    // A number that was never handed out gives null.
    const char* unmap (LV2_URID id) const { return id < uris.size() ? uris[id].c_str() : nullptr; }

    // LV2 calls plain functions with a handle; the handle is this Impl, as set in mapFeature and
    // unmapFeature.
    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Impl*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Impl*> (h)->unmap (id); }

    std::string error;
    std::string bundle, uiUri;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    std::string uri;

    // Both features hold the address of this Impl, so it must not be moved or copied while a
    // plug-in uses it.
    LV2_URID_Map mapFeature { this, &Impl::mapFn };
    LV2_URID_Unmap unmapFeature { this, &Impl::unmapFn };
    // Members rather than locals, because the options given to the plug-in point at them. The
    // sequence size is 1 << 16 = 65536 bytes.
    int32_t maxBlock = 0, minBlock = 0, sequenceSize = 1 << 16;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapF {}, unmapF {}, optionsF {}, boundedF {};
    std::vector<const LV2_Feature*> features;

    std::vector<Port> ports;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit words keep the sequences aligned
    LV2_Atom_Forge forge {};
    std::vector<std::pair<LV2_URID, float>> pending;
    std::vector<uint8_t> rawEvents;
    std::map<std::string, float> announced;
    int stateChanges = 0;
    // -1 marks a port that has not been found.
    int inPorts[2] { -1, -1 }, outPorts[2] { -1, -1 };
    int controlIn = -1, notifyOut = -1, latencyPort = -1, enabledPort = -1;

    // Looked up once: a run maps nothing, so the host's side allocates nothing per block.
    struct Urids
    {
        LV2_URID set, property, value, chunk, sequence, changed, object, blank, urid, floatType;
    } u {};
    std::string prefix;

    // The steps depend on each other: the triples name the binary and the ports, instantiate needs
    // the features, and connecting needs both the instance and buffers that will no longer move.
    // The first failure stops the load and leaves its reason in `error`.
    bool load (const std::string& bundleDir, double sampleRate, int block)
    {
        const auto model = Model::readBundle (bundleDir);
        if (model.size() == 0)
            return fail ("the bundle's Turtle files could not be read: " + model.error);

        bundle = bundleDir;
        // An editor is optional here: without one uiUri stays empty, and only opening a Ui fails.
        uiUri = model.object (uri, ns::ui + "ui").value_or ("");
        const auto binary = model.object (uri, ns::lv2 + "binary");
        if (! binary)
            return fail ("the manifest names no binary for " + uri);

        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a run, and
        // RTLD_LOCAL keeps the binary's symbols from serving libraries loaded later.
        library = ::dlopen (pathOf (*binary).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return fail (std::string ("dlopen: ") + ::dlerror());

        auto* entry = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (library, "lv2_descriptor"));
        if (entry == nullptr)
            return fail ("the binary exports no lv2_descriptor");
        // The entry function returns null past its last descriptor, so `descriptor` ends as either
        // the match or null.
        for (uint32_t i = 0; (descriptor = entry (i)) != nullptr; ++i)
            if (uri == descriptor->URI)
                break;
        if (descriptor == nullptr)
            return fail ("the binary does not describe " + uri);

        for (const auto& node : model.objects (uri, ns::lv2 + "port"))
        {
            const auto index = model.object (node, ns::lv2 + "index");
            if (! index)
                return fail ("a port without an index");
            const auto i = (size_t) std::stoi (literal (*index));
            // The triples may list ports in any order, so the vector grows to fit: index 5 seen
            // first makes six slots, and the others are filled as they come.
            if (ports.size() <= i)
                ports.resize (i + 1);
            auto& port = ports[i];
            port.symbol = literal (model.object (node, ns::lv2 + "symbol").value_or (""));
            port.input = model.has (node, ns::rdf + "type", ns::lv2 + "InputPort");
            port.audio = model.has (node, ns::rdf + "type", ns::lv2 + "AudioPort");
            port.control = model.has (node, ns::rdf + "type", ns::lv2 + "ControlPort");
            port.atomPort = model.has (node, ns::rdf + "type", ns::atom + "AtomPort");
            // The default is the value the plug-in sees until something sets the port; without one
            // it starts at 0.
            if (const auto def = model.object (node, ns::lv2 + "default"))
                port.value = std::stof (literal (*def));

            const auto designation = model.object (node, ns::lv2 + "designation").value_or ("");
            // The same designation marks both event ports, and the direction tells them apart.
            if (port.atomPort && designation == ns::lv2 + "control")
                (port.input ? controlIn : notifyOut) = (int) i;
            if (designation == ns::lv2 + "latency")
                latencyPort = (int) i;
            if (designation == ns::lv2 + "enabled")
                enabledPort = (int) i;
        }

        int audioIns = 0, audioOuts = 0;
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].audio)
            {
                // The first two audio ports of each direction, by index, become the two channels.
                // The count goes on past two so that the check below can refuse a third.
                auto& slot = ports[i].input ? audioIns : audioOuts;
                if (slot < 2)
                    (ports[i].input ? inPorts : outPorts)[slot] = (int) i;
                ++slot;
            }
        // The event output is not required: run skips reading it when notifyOut is -1.
        if (audioIns != 2 || audioOuts != 2 || controlIn < 0)
            return fail ("expected two audio inputs, two outputs and an event input");

        maxBlock = block;
        minBlock = 0;
        rate = (float) sampleRate;
        const auto intType = map (LV2_ATOM__Int);
        // The plug-in gets pointers to the members, not copies of their values. The entry with key
        // 0 and a null value ends the list.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapF = { LV2_URID__map, &mapFeature };
        unmapF = { LV2_URID__unmap, &unmapFeature };
        optionsF = { LV2_OPTIONS__options, options.data() };
        boundedF = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // LV2 feature arrays end with a null pointer. The entries are members because a plug-in
        // may keep what they point to, such as the URID map, until its cleanup.
        features = { &mapF, &unmapF, &optionsF, &boundedF, nullptr };

        handle = descriptor->instantiate (descriptor, sampleRate, bundleDir.c_str(), features.data());
        if (handle == nullptr)
            return fail ("instantiate refused");

        // Filled by position, so this order must match the fields of Urids.
        u = { map (LV2_PATCH__Set), map (LV2_PATCH__property), map (LV2_PATCH__value), map (LV2_ATOM__Chunk),
              map (LV2_ATOM__Sequence), map (LV2_STATE__StateChanged), map (LV2_ATOM__Object), map (LV2_ATOM__Blank),
              map (LV2_ATOM__URID), map (LV2_ATOM__Float) };
        prefix = uri + ":";
        pending.reserve (64);

        // The size is in bytes and the vectors hold 8-byte words: 65536 / 8 = 8192 words.
        atomIn.assign ((size_t) sequenceSize / 8, 0);
        atomOut.assign ((size_t) sequenceSize / 8, 0);
        lv2_atom_forge_init (&forge, &mapFeature);

        // Control ports are connected once, to addresses inside `ports`; resizing that vector
        // after this would leave the plug-in with stale pointers. Audio ports are connected in
        // each run instead, since their buffers come from the caller.
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].control)
                descriptor->connect_port (handle, (uint32_t) i, &ports[i].value);
        descriptor->connect_port (handle, (uint32_t) controlIn, atomIn.data());
        if (notifyOut >= 0)
            descriptor->connect_port (handle, (uint32_t) notifyOut, atomOut.data());

        // activate is optional in LV2, but where it exists it must be called before the first run.
        if (descriptor->activate != nullptr)
            descriptor->activate (handle);
        return true;
    }

    // Always returns false, so a failing step can record its reason and return in one statement.
    bool fail (std::string why)
    {
        error = std::move (why);
        return false;
    }

    void writeInput()
    {
        if (! rawEvents.empty())
        {
            // A sequence made by the caller, as it stands (it may lie about its sizes).
            std::memset (atomIn.data(), 0, atomIn.size() * 8);
            // Bytes beyond the buffer are cut off, and the memset above leaves zeros after a
            // shorter sequence. Clearing rawEvents makes it serve one run only.
            std::memcpy (atomIn.data(), rawEvents.data(), std::min (rawEvents.size(), atomIn.size() * 8));
            rawEvents.clear();
            return;
        }
        // Setting the buffer starts the forge at its beginning again. With nothing pending, the
        // result is a valid sequence without events.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        const auto set = u.set, property = u.property, value = u.value;
        for (const auto& [key, v] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, set);
            lv2_atom_forge_key (&forge, property);
            lv2_atom_forge_urid (&forge, key);
            lv2_atom_forge_key (&forge, value);
            lv2_atom_forge_float (&forge, v);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();

        // The output sequence: the whole buffer is the plug-in's to fill.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // By LV2's convention a chunk here tells the plug-in how much room it has after the atom's
        // header: 65536 - 8 = 65528 bytes. The plug-in replaces it with a sequence.
        out->atom.type = u.chunk;
        out->atom.size = (uint32_t) (atomOut.size() * 8 - sizeof (LV2_Atom));
    }

    void readOutput()
    {
        const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        // Any other type means there is no sequence to walk.
        if (out->atom.type != u.sequence)
            return;

        const auto set = u.set, property = u.property, value = u.value;
        const auto changed = u.changed, object = u.object, blank = u.blank;

        LV2_ATOM_SEQUENCE_FOREACH (out, ev)
        {
            // Blank is the older atom type for an object, which some plug-ins still write.
            if (ev->body.type != object && ev->body.type != blank)
                continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (obj->body.otype == changed)
            {
                ++stateChanges;
                continue;
            }
            if (obj->body.otype != set)
                continue;

            const LV2_Atom* prop = nullptr;
            const LV2_Atom* val = nullptr;
            // A key that the object lacks leaves its pointer null. The 0 ends the list of keys.
            lv2_atom_object_get (obj, property, &prop, value, &val, 0);
            // The types are checked first because the casts below would read a body of another
            // type as a URID or a float.
            if (prop == nullptr || val == nullptr || prop->type != u.urid || val->type != u.floatType)
                continue;
            const std::string key = unmap (reinterpret_cast<const LV2_Atom_URID*> (prop)->body);
            // Only this plug-in's own properties count, and the prefix is cut off: for the plug-in
            // "urn:a", "urn:a:gain" is kept as "gain". A later value replaces an earlier one.
            if (key.rfind (prefix, 0) == 0)
                announced[key.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (val)->body;
        }
    }

    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
    {
        auto& [self, state] = *static_cast<std::pair<Impl*, State*>*> (h);
        StateProperty p;
        // Key and type are kept as URIs because the numbers belong to this host's map; another
        // Plugin may number the same URIs differently.
        p.key = self->unmap (key);
        p.type = self->unmap (type);
        // Copied, since the plug-in's pointer need not stay valid after this call.
        p.value.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
        p.flags = flags;
        state->push_back (std::move (p));
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& [self, state] = *static_cast<std::pair<Impl*, const State*>*> (h);
        for (const auto& p : *state)
        {
            // The stored URI is mapped again, so the comparison uses the numbers of the instance
            // being restored.
            if (self->map (p.key.c_str()) != key)
                continue;
            *size = p.value.size();
            *type = self->map (p.type.c_str());
            *flags = p.flags;
            // Points into the caller's State, which therefore has to stay unchanged until restore
            // returns.
            return p.value.data();
        }
        return nullptr;
    }

    // Null when the plug-in offers no extension data or does not know the state interface.
    const LV2_State_Interface* stateInterface() const
    {
        if (descriptor == nullptr || descriptor->extension_data == nullptr)
            return nullptr;
        return static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    }
};

Plugin::Plugin (const std::string& bundleDir, const std::string& u, double sampleRate, int maxBlock)
    : uri (u), impl (std::make_unique<Impl>())
{
    impl->uri = uri;
    // The result is not used here: a failure stays in `error`, and ok() reports it. Check ok()
    // before calling run, which uses the instance and port indexes without testing them.
    impl->load (bundleDir, sampleRate, maxBlock);
}

// A handle exists only if load got past instantiate, and from there it always reaches activation,
// so deactivate is matched. The library goes last because the descriptor and its functions live in
// it.
Plugin::~Plugin()
{
    if (impl->handle != nullptr)
    {
        if (impl->descriptor->deactivate != nullptr)
            impl->descriptor->deactivate (impl->handle);
        impl->descriptor->cleanup (impl->handle);
    }
    if (impl->library != nullptr)
        ::dlclose (impl->library);
}

bool Plugin::ok() const { return impl->handle != nullptr && impl->error.empty(); }
const std::string& Plugin::error() const { return impl->error; }

int Plugin::portIndex (const std::string& symbol) const
{
    for (size_t i = 0; i < impl->ports.size(); ++i)
        if (impl->ports[i].symbol == symbol)
            return (int) i;
    return -1;
}

void Plugin::setParameter (const std::string& id, float plainValue)
{
    // Writes only the host's memory; the plug-in sees the value in its next run. The value is not
    // clamped, and an unknown id or a port of another kind is ignored.
    if (const auto i = portIndex (id); i >= 0 && impl->ports[(size_t) i].control)
        impl->ports[(size_t) i].value = plainValue;
}

float Plugin::portValue (const std::string& symbol) const
{
    // For an output control port this is what the plug-in last wrote there.
    const auto i = portIndex (symbol);
    return i >= 0 ? impl->ports[(size_t) i].value : NAN;
}

// A second call before the next run replaces the first, and an empty vector counts as none.
void Plugin::sendRawEvents (std::vector<uint8_t> sequence) { impl->rawEvents = std::move (sequence); }

void Plugin::setEnabled (bool enabled)
{
    // Without an enabled port this does nothing.
    if (impl->enabledPort >= 0)
        impl->ports[(size_t) impl->enabledPort].value = enabled ? 1.0f : 0.0f;
}

void Plugin::run (const float* const* in, float* const* out, uint32_t n)
{
    for (int c = 0; c < 2; ++c)
    {
        // LV2 takes a non-const pointer for inputs and outputs alike, hence the cast.
        impl->descriptor->connect_port (impl->handle, (uint32_t) impl->inPorts[c], const_cast<float*> (in[c]));
        impl->descriptor->connect_port (impl->handle, (uint32_t) impl->outPorts[c], out[c]);
    }
    // The order matters: the plug-in reads the event input while it runs, and its announcements
    // exist only afterwards.
    impl->writeInput();
    impl->descriptor->run (impl->handle, n);
    if (impl->notifyOut >= 0)
        impl->readOutput();
}

const std::map<std::string, float>& Plugin::announced() const { return impl->announced; }
int Plugin::stateChanges() const { return impl->stateChanges; }

float Plugin::latency() const
{
    // -1 means the plug-in has no such port; otherwise the value is the default until a run writes
    // one.
    return impl->latencyPort >= 0 ? impl->ports[(size_t) impl->latencyPort].value : -1.0f;
}

std::optional<State> Plugin::save()
{
    const auto* iface = impl->stateInterface();
    if (iface == nullptr)
        return std::nullopt;
    State state;
    // store casts its handle back to exactly this pair type, so the two must change together;
    // restore and retrieve share a similar pair with a const State.
    std::pair<Impl*, State*> context { impl.get(), &state };
    const LV2_Feature* const noFeatures[] = { nullptr };
    if (iface->save (impl->handle, &Impl::store, &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures) != LV2_STATE_SUCCESS)
        return std::nullopt;
    return state;
}

int Plugin::restore (const State& state)
{
    const auto* iface = impl->stateInterface();
    if (iface == nullptr)
        return -1;
    std::pair<Impl*, const State*> context { impl.get(), &state };
    const LV2_Feature* const noFeatures[] = { nullptr };
    return (int) iface->restore (impl->handle, &Impl::retrieve, &context, 0, noFeatures);
}

// A URI not seen before is added to the map, so this gives a usable number for any URI.
uint32_t Plugin::urid (const std::string& u) { return impl->map (u.c_str()); }

//==============================================================================
struct Ui::Impl
{
    // A reference to the Plugin's own Impl, so editor writes reach the same ports that run uses.
    Plugin::Impl& plugin;
    std::string error;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;

    LV2_Feature mapF {}, parentF {}, instanceF {}, idleF {}, touchF {};
    LV2UI_Touch touchFeature {};
    std::vector<const LV2_Feature*> features;
    std::vector<UiEvent> told;

    explicit Impl (Plugin::Impl& p) : plugin (p) {}

    // A float written to a control port lands in the port, as a host's control would put it
    // there for the next run.
    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto& self = *static_cast<Impl*> (c);
        float v = NAN;
        // Format 0 is LV2's plain float. A write in another format leaves `v` as NaN and touches
        // no port.
        if (format == 0 && size == sizeof (float) && buffer != nullptr)
        {
            std::memcpy (&v, buffer, sizeof v);
            if (port < self.plugin.ports.size() && self.plugin.ports[port].control && self.plugin.ports[port].input)
                self.plugin.ports[port].value = v;
        }
        // Logged even when no port took the value, such as a write to an output or an unknown
        // index, so a test can see it.
        self.told.push_back ({ UiEvent::write, port, v });
    }

    static void touch (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        static_cast<Impl*> (h)->told.push_back ({ grabbed ? UiEvent::grab : UiEvent::release, port, NAN });
    }

    bool open (unsigned long parentWindow)
    {
        // The editor is given the live instance through instance access, so it cannot open without
        // one.
        if (plugin.handle == nullptr || plugin.uiUri.empty())
            return fail ("no plug-in instance, or it names no editor");

        // The editor is looked up in the library that load opened, so both must be in the same
        // binary.
        auto* entry = reinterpret_cast<LV2UI_DescriptorFunction> (::dlsym (plugin.library, "lv2ui_descriptor"));
        if (entry == nullptr)
            return fail ("the binary exports no lv2ui_descriptor");
        for (uint32_t i = 0; (descriptor = entry (i)) != nullptr; ++i)
            if (plugin.uiUri == descriptor->URI)
                break;
        if (descriptor == nullptr)
            return fail ("the binary does not describe " + plugin.uiUri);

        mapF = { LV2_URID__map, &plugin.mapFeature };
        // The window's number itself travels in the data pointer, not the address of a variable.
        parentF = { LV2_UI__parent, reinterpret_cast<void*> (static_cast<uintptr_t> (parentWindow)) };
        instanceF = { LV2_INSTANCE_ACCESS_URI, plugin.handle };
        idleF = { LV2_UI__idleInterface, nullptr };
        touchFeature = { this, &Impl::touch };
        touchF = { LV2_UI__touch, &touchFeature };
        features = { &mapF, &parentF, &instanceF, &idleF, &touchF, nullptr };

        // `this` is the controller the editor hands back to write. `widget` receives the editor's
        // window.
        handle = descriptor->instantiate (descriptor, plugin.uri.c_str(), plugin.bundle.c_str(), &Impl::write,
                                          this, &widget, features.data());
        if (handle == nullptr)
            return fail ("the editor refused to open");
        // `idle` stays null when the editor has no idle interface, and Ui::idle then does nothing.
        if (descriptor->extension_data != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        return true;
    }

    bool fail (std::string why)
    {
        error = std::move (why);
        return false;
    }
};

Ui::Ui (Plugin& p, unsigned long parentWindow) : impl (std::make_unique<Impl> (*p.impl))
{
    impl->open (parentWindow);
}

// cleanup runs code from the Plugin's library, which must still be loaded at this point.
Ui::~Ui()
{
    if (impl->handle != nullptr)
        impl->descriptor->cleanup (impl->handle);
}

bool Ui::ok() const { return impl->handle != nullptr; }
const std::string& Ui::error() const { return impl->error; }

void Ui::idle()
{
    if (impl->handle != nullptr && impl->idle != nullptr)
        impl->idle->idle (impl->handle);
}

// The widget pointer carries a window number, so it is converted rather than followed; it is 0 if
// the editor set none.
unsigned long Ui::widget() const { return static_cast<unsigned long> (reinterpret_cast<uintptr_t> (impl->widget)); }
const std::vector<UiEvent>& Ui::told() const { return impl->told; }

} // namespace lw::lv2
