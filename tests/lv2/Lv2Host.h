#pragma once

// A small LV2 host for the tests and the LV2 benchmark: it reads the bundle's Turtle files as a
// host would (through Debian's serd, as N-Triples from `sordi`), loads the module's binary,
// gives it the features it asks for, connects its ports by their symbols, writes control ports
// as a host's controls do, hands the event input sequences as given (hostile ones included),
// and saves and restores state through the state interface. lilv's own tools cover the
// plain runs (`lv2apply`, `lv2bench`); what stays here is what they cannot do: state, the event
// input's bytes, the options a DAW gives, and the editor in a window of the host's.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lw::lv2
{

/** The bundle's RDF, as the statements in its Turtle files. */
struct Triple
{
    std::string s, p, o; // IRIs bare, blank nodes as "_:name", literals as "\"lexical form"
};

class Model
{
public:
    /** Reads manifest.ttl and the files it points to with rdfs:seeAlso; empty when sordi fails. */
    static Model readBundle (const std::string& bundleDir);

    std::vector<std::string> objects (const std::string& s, const std::string& p) const;
    std::optional<std::string> object (const std::string& s, const std::string& p) const;
    std::vector<std::string> subjects (const std::string& p, const std::string& o) const;
    bool has (const std::string& s, const std::string& p, const std::string& o) const;
    size_t size() const { return triples.size(); }

    std::vector<std::string> files; // the Turtle files read, as paths
    std::string error;

private:
    bool readFile (const std::string& path, const std::string& base);
    std::vector<Triple> triples;
};

/** Literal text without its marker; "" for what is no literal. */
std::string literal (const std::string& node);

namespace ns
{
    inline const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    inline const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    inline const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
    inline const std::string atom = "http://lv2plug.in/ns/ext/atom#";
    inline const std::string patch = "http://lv2plug.in/ns/ext/patch#";
    inline const std::string units = "http://lv2plug.in/ns/extensions/units#";
    inline const std::string ui = "http://lv2plug.in/ns/extensions/ui#";
    inline const std::string doap = "http://usefulinc.com/ns/doap#";
    inline const std::string foaf = "http://xmlns.com/foaf/0.1/";
    inline const std::string pset = "http://lv2plug.in/ns/ext/presets#";
    inline const std::string state = "http://lv2plug.in/ns/ext/state#";
    inline const std::string pg = "http://lv2plug.in/ns/ext/port-groups#";
}

/** One saved property of the plug-in's state, as the host keeps it. */
struct StateProperty
{
    std::string key;  // the property's URI
    std::string type; // the value's type URI
    std::vector<char> value;
    uint32_t flags = 0;
};

using State = std::vector<StateProperty>;

class Plugin
{
public:
    /** Loads the plug-in `uri` from its bundle and instantiates it; check ok() and error(). */
    Plugin (const std::string& bundleDir, const std::string& uri, double sampleRate, int maxBlock);
    ~Plugin();

    bool ok() const;
    const std::string& error() const;

    /** Port index for a symbol, or -1. */
    int portIndex (const std::string& symbol) const;

    /** Writes the control port of the parameter `id` (its symbol), as a host's control does. */
    void setParameter (const std::string& id, float plainValue);
    /** A port's value as the host holds it; NaN for no such port. */
    float portValue (const std::string& symbol) const;

    /** The event input's buffer for the next run, byte for byte as given. */
    void sendRawEvents (std::vector<uint8_t> sequence);

    /** The host's enabled port (its bypass): true runs, false bypasses. */
    void setEnabled (bool enabled);

    /** Runs n frames: in/out are two channels each, n samples long (n may exceed the buffers'
        sizes given at construction only if the caller means to break that promise). */
    void run (const float* const* in, float* const* out, uint32_t n);

    /** The plain values the plug-in has announced through patch:Set, by id. */
    const std::map<std::string, float>& announced() const;
    /** How many state:StateChanged notes the plug-in has sent. */
    int stateChanges() const;
    /** The latency port's last value. */
    float latency() const;

    /** Saves through the state interface; nullopt when the plug-in has none or fails. */
    std::optional<State> save();
    /** Restores; returns the interface's status (0 is success), -1 without an interface. */
    int restore (const State& state);

    /** The URID the host's map gave a URI. */
    uint32_t urid (const std::string& uri);

    const std::string uri;

private:
    friend class Ui;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** What an editor told its host: a gesture's start or end on a port (the host's touch
    feature), or a write to a port (value: a float write's value, NaN for any other format). */
struct UiEvent
{
    enum Kind { grab, release, write };
    Kind kind;
    uint32_t port;
    float value;
};

/** The plug-in's own editor, embedded in an X11 window of the host's, as a DAW hosts it: in
    the host's process and driven by the host's idle calls. The host offers touch and takes
    the editor's port writes into the plug-in's ports, as a host's controls do, and keeps a log
    of both (told()). */
class Ui
{
public:
    Ui (Plugin& plugin, unsigned long parentWindow);
    ~Ui();

    bool ok() const;
    const std::string& error() const;

    /** The host's idle call; the editor does its work (and its message loop) in it. */
    void idle();

    /** The window the editor made inside the parent. */
    unsigned long widget() const;

    /** Every touch and port write of the editor since it opened, in order. */
    const std::vector<UiEvent>& told() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lw::lv2
