#pragma once

// The LV2 plug-in's ports, laid out from an edition's descriptor, and the rules by which a
// port's value becomes a parameter value. Nothing here names an edition: every edition gets
// the same layout from its own rows.

#include "LwShellDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace lw::lv2
{

/** Port indices: the audio ports first (where the plug-in always had them), then one control
    input per descriptor row in row order, then the event input, the latency output and the
    host's free-wheeling and enabled inputs. */
struct PortLayout
{
    explicit PortLayout (const ShellDescriptor& d) : params ((uint32_t) d.params.size()) {}

    static constexpr uint32_t audioIn = 0;   // two: left, right
    static constexpr uint32_t audioOut = 2;  // two: left, right
    static constexpr uint32_t firstParam = 4;

    uint32_t params;
    uint32_t events() const { return firstParam + params; }
    uint32_t latency() const { return events() + 1; }
    uint32_t freeWheeling() const { return events() + 2; }
    uint32_t enabled() const { return events() + 3; }
    uint32_t count() const { return events() + 4; }

    /** The row a port controls, or -1 for a port that is no parameter. */
    int rowOf (uint32_t port) const { return port >= firstParam && port < events() ? (int) (port - firstParam) : -1; }
};

/** A row's range as its control port declares it (a choice runs over its option indices). */
float portMinimum (const SettingInfo& row);
float portMaximum (const SettingInfo& row);
float portDefault (const SettingInfo& row);

/** The value a port's reading gives the row: NaN keeps `previous`, an infinity or a value
    outside the range goes to the nearest end, a switch reads as 0 or 1 and a choice as the
    nearest option. */
float valueFromPort (const SettingInfo& row, float reading, float previous);

/** True when the row's travel is logarithmic (the hosts' sliders can follow that). */
bool isLogarithmic (const SettingInfo& row);

/** One event of an atom sequence that lies wholly inside the sequence. */
struct Event
{
    int64_t frames;
    uint32_t type;
    uint32_t size;    // the body's size
    const void* body;
};

/** Walks an atom sequence's events, given the sequence atom and the size of the buffer it sits
    in (the port's capacity, or the atom's own claim when the host gives none). Each header and
    body is checked to lie inside both the sequence and the buffer before it is handed out; at
    the first that does not, the walk ends (what follows a lie cannot be found). */
class SequenceReader
{
public:
    SequenceReader (const void* sequenceAtom, size_t bufferSize) noexcept;
    bool next (Event& out) noexcept;

private:
    const uint8_t* base = nullptr; // the sequence's body
    size_t end = 0;                // bytes of body that are trustworthy
    size_t at = 0;
};

/** Reads the properties of an atom object body (LV2_Atom_Object_Body) of `size` bytes, each
    checked to lie inside it. */
class ObjectReader
{
public:
    ObjectReader (const void* body, uint32_t size) noexcept;
    uint32_t objectType() const noexcept { return otype; }
    /** Next property: its key, and its value's type, size and body. */
    bool next (uint32_t& key, uint32_t& type, uint32_t& size, const void*& value) noexcept;

private:
    const uint8_t* base = nullptr;
    size_t end = 0;
    size_t at = 0;
    uint32_t otype = 0;
};

} // namespace lw::lv2
