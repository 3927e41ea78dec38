/*
 * Gives descriptor rows their control-port ranges, turns port readings back into parameter values,
 * and walks the events and properties of incoming atoms. valueFromPort clamps with the same
 * portMinimum and portMaximum that give a port its range, so the two agree. Both readers move an
 * offset through the caller's memory with each next() and copy no bodies, so that memory must
 * outlive whatever they hand out.
 */
#include "LwLv2Ports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lw::lv2
{

float portMinimum (const SettingInfo& row)
{
    return row.kind == SettingInfo::number ? row.min : 0.0f;
}

float portMaximum (const SettingInfo& row)
{
    if (row.kind == SettingInfo::toggle)
        return 1.0f;
    // Option indices start at 0, so 4 options give 3; an empty list gives 0 rather than -1, which
    // keeps the clamps' bounds in order.
    if (row.kind == SettingInfo::choice)
        return (float) std::max (0, row.options.size() - 1);
    return std::max (row.min, row.max);
}

float portDefault (const SettingInfo& row)
{
    if (row.kind == SettingInfo::toggle)
        return row.def > 0.5f ? 1.0f : 0.0f;
    if (row.kind == SettingInfo::choice)
        return std::clamp (std::trunc (row.def), 0.0f, portMaximum (row));
    return std::clamp (row.def, portMinimum (row), portMaximum (row));
}

float valueFromPort (const SettingInfo& row, float reading, float previous)
{
    if (std::isnan (reading))
        return previous;
    const auto v = std::clamp (reading, portMinimum (row), portMaximum (row));
    if (row.kind == SettingInfo::toggle)
        return v > 0.5f ? 1.0f : 0.0f;
    // Halves round away from zero, so 1.5 gives option 2. The clamp's ends are whole numbers, so
    // rounding cannot leave the range.
    if (row.kind == SettingInfo::choice)
        return std::round (v);
    return v;
}

bool isLogarithmic (const SettingInfo& row)
{
    if (row.kind != SettingInfo::number || ! (row.min < row.max))
        return false;
    const auto style = row.resolvedStyle();
    return style == SettingInfo::frequency || (style == SettingInfo::time && row.min > 0.0f);
}

// The layouts of LV2's atoms, read with memcpy so that no header is trusted to be aligned.
namespace
{
    struct AtomHeader { uint32_t size, type; };
    struct EventHeader { int64_t frames; AtomHeader body; };
    struct PropertyHeader { uint32_t key, context; AtomHeader value; };

    template <typename T>
    T read (const uint8_t* p) noexcept { T t; std::memcpy (&t, p, sizeof (T)); return t; }

    constexpr size_t pad8 (size_t n) noexcept { return (n + 7u) & ~size_t (7); }
}

SequenceReader::SequenceReader (const void* sequenceAtom, size_t bufferSize) noexcept
{
    // Atom header (8 bytes) and sequence body header (unit, pad: 8 bytes).
    if (sequenceAtom == nullptr || bufferSize < 16)
        return;
    const auto* p = static_cast<const uint8_t*> (sequenceAtom);
    const auto header = read<AtomHeader> (p);
    if (header.size < 8)
        return;
    base = p + 16;
    // The atom's size leaves out its own header but counts unit and pad: size 40 means 32 bytes of
    // events, and an empty sequence means 0.
    end = std::min<size_t> ((size_t) header.size - 8, bufferSize - 16);
}

bool SequenceReader::next (Event& out) noexcept
{
    if (base == nullptr || at + sizeof (EventHeader) > end)
        return false;
    const auto ev = read<EventHeader> (base + at);
    const size_t bodyAt = at + sizeof (EventHeader);
    // The check above keeps bodyAt at or below end, so this subtraction cannot wrap.
    if ((size_t) ev.body.size > end - bodyAt)
    {
        at = end; // a body that runs past the sequence: nothing after it can be trusted
        return false;
    }
    out = { ev.frames, ev.body.type, ev.body.size, base + bodyAt };
    // Bodies are padded to 8 bytes: a 5-byte body at 16 puts the next event at 24. If the last
    // body lacks its padding, at passes end and the next call returns false.
    at = bodyAt + pad8 (ev.body.size);
    return true;
}

ObjectReader::ObjectReader (const void* body, uint32_t size) noexcept
{
    if (body == nullptr || size < 8)
        return;
    base = static_cast<const uint8_t*> (body);
    otype = read<uint32_t> (base + 4);
    // Offsets here count from the start of the object body, so end includes the 8 bytes of id and
    // type that at skips.
    end = size;
    at = 8;
}

bool ObjectReader::next (uint32_t& key, uint32_t& type, uint32_t& size, const void*& value) noexcept
{
    if (base == nullptr || at + sizeof (PropertyHeader) > end)
        return false;
    const auto prop = read<PropertyHeader> (base + at);
    const size_t valueAt = at + sizeof (PropertyHeader);
    if ((size_t) prop.value.size > end - valueAt)
    {
        at = end;
        return false;
    }
    key = prop.key;
    type = prop.value.type;
    size = prop.value.size;
    value = base + valueAt;
    at = valueAt + pad8 (prop.value.size);
    return true;
}

} // namespace lw::lv2
