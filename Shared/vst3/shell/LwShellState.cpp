// Saving and restoring the processor's state: the parameter tree as an XML document under the
// descriptor's root tag ("LWPLUGIN" unless the edition names its own) in the framework's
// XML-in-binary container, with the face's text ("ui"), the editor's window scale ("winScale")
// and the engine's own text ("eng") on its root.
// Anything foreign or damaged is ignored whole.

#include "LwShellProcessor.h"
#include "LwStateGuard.h"

#include <algorithm>
#include <cmath>

namespace lw
{
namespace
{
    const juce::Identifier uiKey { "ui" }, winScaleKey { "winScale" }, engineKey { "eng" };
    const juce::Identifier paramKey { "PARAM" }, idKey { "id" }, valueKey { "value" };
    const juce::Identifier presetKey { "preset" }, presetUserKey { "presetUser" }, presetChangedKey { "presetChanged" };
    constexpr juce::uint32 containerMagic = 0x21324356;

    juce::uint32 readLittleEndian (const unsigned char* p)
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    /** The container's document, or null for anything that is not one. */
    std::unique_ptr<juce::XmlElement> readContainer (const void* data, int size)
    {
        if (data == nullptr || size <= 8)
            return nullptr;

        const auto* bytes = static_cast<const unsigned char*> (data);
        if (readLittleEndian (bytes) != containerMagic)
            return nullptr;

        const auto length = (juce::int32) readLittleEndian (bytes + 4);
        if (length <= 0)
            return nullptr;

        // The framework's reader stops at a zero byte; the guard sees the same text, and only a
        // complete document within limits, in whole UTF-8 sequences, ever reaches the parser.
        // Looking further than one byte past the size limit would only find a longer one.
        const StateLimits limits;
        const auto* text = reinterpret_cast<const char*> (bytes + 8);
        const auto available = (size_t) juce::jmin (size - 8, (int) length);
        const auto count = documentLength (text, std::min (available, limits.maxBytes + 1));
        if (! isAcceptableStateDocument (text, count, limits))
            return nullptr;

        return juce::parseXML (juce::String::fromUTF8 (text, (int) count));
    }

    /** An attribute read as a number: text that is none, or is not finite, reads as 0. */
    double numberOrZero (const juce::var& v)
    {
        const auto d = v.isString() ? v.toString().getDoubleValue() : (double) v;
        return std::isfinite (d) ? d : 0.0;
    }
}

void ShellProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();

    copy.setProperty (uiKey, getUiText(), nullptr);

    if (const auto scale = winScale.load(); scale > 0.0)
        copy.setProperty (winScaleKey, scale, nullptr);

    copy.setProperty (engineKey, engine->saveState(), nullptr);

    // Only an edition with presets says which is current (the others' state stays as it was).
    if (presetBank != nullptr)
    {
        const auto mark = presetBank->mark();
        copy.setProperty (presetKey, mark.name, nullptr);
        copy.setProperty (presetUserKey, mark.user, nullptr);
        copy.setProperty (presetChangedKey, mark.changed, nullptr);
    }

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void ShellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readContainer (data, sizeInBytes);
    // Another edition's state, or anything else under a root of another name, changes nothing.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (descriptor.stateTag))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    setUiText (tree.getProperty (uiKey).toString());

    if (tree.hasProperty (winScaleKey))
        winScale.exchange (numberOrZero (tree.getProperty (winScaleKey)));

    engine->loadState (tree.getProperty (engineKey).toString());

    // The framework would give a parameter whose child lacks "value", or that has no child at
    // all, its default; it keeps its current value instead. Values are held to their ranges
    // before they reach the parameters, and one that is not a number (NaN) changes nothing.
    auto currentValue = [] (juce::RangedAudioParameter& param)
    {
        return param.getNormalisableRange().convertFrom0to1 (param.getValue());
    };

    juce::StringArray bound;
    for (auto child : tree)
    {
        const auto id = child.getProperty (idKey).toString();
        auto* param = parameters.getParameter (id);
        if (param == nullptr)
            continue;

        const auto& range = param->getNormalisableRange();
        const auto stored = child.getProperty (valueKey);
        const auto v = stored.isVoid() ? std::nan ("")
                                       : (stored.isString() ? stored.toString().getDoubleValue() : (double) stored);

        child.setProperty (valueKey,
                           std::isnan (v) ? currentValue (*param)
                                          : (float) juce::jlimit ((double) range.start, (double) range.end, v),
                           nullptr);
        bound.add (id);
    }

    // Children for the parameters the document lacks go at the end, in the order of their ids
    // as a fresh state lists them.
    juce::StringArray missing;
    for (const auto& row : descriptor.params)
        if (! bound.contains (row.id) && parameters.getParameter (row.id) != nullptr)
            missing.addIfNotAlreadyThere (row.id);
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramKey);
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, currentValue (*parameters.getParameter (id)), nullptr);
        tree.appendChild (child, nullptr);
    }

    // The restore wins over a program the host selected just before it: the host hears of the
    // restored values, not of the program's.
    programToReport = false;
    parameters.replaceState (tree);

    if (presetBank != nullptr)
    {
        // A state without a mark (made before presets were remembered) counts as changed.
        PresetBank::Mark mark;
        mark.name = tree.getProperty (presetKey).toString().substring (0, 4 * maxPresetNameLength);
        mark.user = (bool) tree.getProperty (presetUserKey, false);
        mark.changed = (bool) tree.getProperty (presetChangedKey, true);
        presetBank->restore (mark);
    }

    ++uiRevision;
}

} // namespace lw
