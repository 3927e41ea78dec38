#pragma once

// The two events between the face and the shell: the page's "lw" events (ready, parameter
// moves, gestures, its stored text, window-size requests, engine messages) and the shell's
// "lwState" snapshot. The bridge knows the processor but no web view: the editor hands it the
// function that sends, so page traffic can be driven and checked without a window.
// Everything here runs on the message thread; nothing waits for the audio thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace lw
{

class ShellProcessor;

class FaceBridge : private juce::Timer
{
public:
    struct Hooks
    {
        std::function<void (const juce::var& snapshot)> send;  // raises "lwState" in the page
        std::function<double()> fitScale;                      // largest scale that fits the display
        std::function<void (int width, int height)> resize;    // sets the editor's size
        std::function<double()> clip;                          // share of the page's width that shows
        std::function<bool()> pageShows;                       // a snapshot sent now reaches the page (none: yes)
        std::function<double()> windowFactor;                  // editor pixels per design pixel at 100 % (none: 1)
    };

    FaceBridge (ShellProcessor& processor, Hooks hooks);
    ~FaceBridge() override;

    /** The listener for the page's "lw" events. Malformed events are dropped without reply. */
    void handleEvent (const juce::var& payload);

    /** Builds the snapshot and sends it, with the face text, sample rate and wrapper kind when
        withUi is set. Sends nothing before the page has said "ready". */
    void pushState (bool withUi);

    /** The editor's timer: a snapshot when something the page shows changed (a value, a
        level, the report, the transport), else one every heartbeatMs so the page still knows the
        shell is there; always with UI, and always the first time the page shows again. Nothing
        while the page does not show. */
    void tick (bool withUi);

    /** Ends every change gesture the page left open (the editor is closing). */
    void endOpenGestures();

    /** Ends the gestures opened here for moves that came without one of the page's own. The
        timer calls it once no such move has come for quietMs. */
    void endQuietGestures();

    bool isPageReady() const noexcept                  { return pageReady; }
    const juce::StringArray& openGestures() const noexcept { return grabbed; }
    const juce::StringArray& wrappedGestures() const noexcept { return wrapped; }

    /** Only the first 64 characters of a page's id are ever looked at. */
    static constexpr int maxIdLength = 64;

    /** Wheel and key moves closer together than this share one gesture. */
    static constexpr int quietMs = 300;

    /** The longest time between two snapshots while the page shows. */
    static constexpr double heartbeatMs = 250.0;

private:
    void setParameter (const juce::String& id, const juce::var& v);
    void grab (const juce::String& id, bool take);
    void zoom (double v);
    void wrapBareMove (const juce::String& id, juce::RangedAudioParameter& param);
    void timerCallback() override { endQuietGestures(); }
    juce::var makeSnapshot (bool withUi);

    ShellProcessor& processor;
    Hooks hooks;
    juce::StringArray grabbed;
    juce::StringArray wrapped;   // gestures opened here around moves the page sent bare
    bool pageReady = false;
    int presetRevision = -1;   // of the presets the page last had
    std::vector<float> values;
    juce::String lastShown;        // what the last snapshot showed, as text
    double lastSentAt = 0.0;
    bool shownSinceHidden = false;
};

} // namespace lw
