#include "LwFaceBridge.h"

#include "LwEditorPlacement.h"
#include "LwShellProcessor.h"

#include <cmath>

namespace lw
{

namespace
{
    bool isNumber (const juce::var& v)  { return v.isInt() || v.isInt64() || v.isDouble(); }
}

FaceBridge::FaceBridge (ShellProcessor& p, Hooks h)
    : processor (p), hooks (std::move (h)), values (p.descriptor.params.size(), 0.0f)
{
}

FaceBridge::~FaceBridge()
{
    endQuietGestures();
}

void FaceBridge::handleEvent (const juce::var& payload)
{
    if (! payload.isObject())
        return;

    const auto t = payload["t"].toString();
    const auto& v = payload["v"];
    const auto id = payload["id"].toString().substring (0, maxIdLength);

    if (t == "ready")
    {
        pageReady = true;
        pushState (true);
    }
    else if (t == "set")
    {
        if (isNumber (v) || v.isBool())
            setParameter (id, v);
    }
    else if (t == "grab")
    {
        if (v.isBool())
            grab (id, (bool) v);
    }
    else if (t == "ui")
    {
        // Not echoed back: the stored text changes, the restore counter does not.
        if (v.isString())
            processor.setUiText (v.toString());
    }
    else if (t == "msg")
    {
        processor.engine->message (v);
    }
    else if (t == "zoom")
    {
        if (v.isInt() || v.isDouble())
            zoom ((double) v);
    }
}

void FaceBridge::setParameter (const juce::String& id, const juce::var& v)
{
    const auto row = processor.paramIndex (id);
    if (row < 0)
        return;

    const auto x = v.isBool() ? ((bool) v ? 1.0 : 0.0) : (double) v;
    if (! std::isfinite (x))
        return;

    auto* param = processor.parameters.getParameter (id);
    if (param == nullptr)
        return;

    const auto& info = processor.descriptor.params[(size_t) row];
    // Limited in double first so a huge page value cannot overflow the float conversion.
    const auto limited = (float) (x < info.min ? (double) info.min : std::min (x, (double) info.max));

    wrapBareMove (id, *param);
    param->setValueNotifyingHost (param->convertTo0to1 (limited));
}

void FaceBridge::grab (const juce::String& id, bool take)
{
    auto* param = processor.parameters.getParameter (id);
    if (param == nullptr)
        return;

    if (take && ! grabbed.contains (id))
    {
        // A drag that follows a wheel move at once: the wheel's gesture ends before the drag's.
        if (wrapped.contains (id))
        {
            wrapped.removeString (id);
            param->endChangeGesture();
        }
        grabbed.add (id);
        param->beginChangeGesture();
    }
    else if (! take && grabbed.contains (id))
    {
        grabbed.removeString (id);
        param->endChangeGesture();
    }
}

void FaceBridge::zoom (double v)
{
    const auto s = std::min (hooks.fitScale ? hooks.fitScale() : 1.0, juce::jlimit (0.5, 4.0, v));
    if (! std::isfinite (s))
        return;

    const auto size = scaledSize (processor.descriptor.editorWidth, processor.descriptor.editorHeight, s);
    if (hooks.resize)
        hooks.resize (size.x, size.y);
}

// A host records an edit as automation and undo only between begin and end: a move that
// arrives outside the page's own gesture (wheel, keys, double-click, a switch) gets one here,
// held open while further moves keep coming and closed quietMs after the last.
void FaceBridge::wrapBareMove (const juce::String& id, juce::RangedAudioParameter& param)
{
    if (grabbed.contains (id))
        return;

    if (! wrapped.contains (id))
    {
        wrapped.add (id);
        param.beginChangeGesture();
    }

    startTimer (quietMs);
}

void FaceBridge::endQuietGestures()
{
    stopTimer();

    for (const auto& id : wrapped)
        if (auto* param = processor.parameters.getParameter (id))
            param->endChangeGesture();

    wrapped.clear();
}

void FaceBridge::endOpenGestures()
{
    endQuietGestures();

    for (const auto& id : grabbed)
        if (auto* param = processor.parameters.getParameter (id))
            param->endChangeGesture();

    grabbed.clear();
}

void FaceBridge::pushState (bool withUi)
{
    if (! pageReady || ! hooks.send)
        return;

    const auto& rows = processor.descriptor.params;
    processor.snapshotValues (values.data());

    auto* p = new juce::DynamicObject();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto value = values[i];
        switch (rows[i].kind)
        {
            case SettingInfo::toggle:  p->setProperty (rows[i].id, value > 0.5f); break;
            case SettingInfo::choice:  p->setProperty (rows[i].id, roundHalfEven (value)); break;
            default:                   p->setProperty (rows[i].id, (double) value); break;
        }
    }

    auto* x = new juce::DynamicObject();
    processor.engine->report (*x);

    auto* state = new juce::DynamicObject();
    state->setProperty ("p", juce::var (p));
    state->setProperty ("x", juce::var (x));
    state->setProperty ("peak", (double) processor.peak.exchange (0.0f));
    state->setProperty ("rms", (double) processor.rms.load());
    state->setProperty ("clip", hooks.clip ? hooks.clip() : 1.0);
    // The window's real scale, which the page's size menu shows (a hand resize included).
    state->setProperty ("win", processor.winScale.load());
    state->setProperty ("bpm", (double) processor.bpm.load());
    state->setProperty ("playing", processor.playing.load());
    state->setProperty ("ppq", processor.ppq.load());
    state->setProperty ("hasPos", processor.hasPos.load());

    if (withUi)
    {
        state->setProperty ("ui", processor.getUiText());
        state->setProperty ("sr", processor.getSampleRate());
        state->setProperty ("standalone", processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    }

    hooks.send (juce::var (state));
}

} // namespace lw
