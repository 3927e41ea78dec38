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

class FaceBridge
{
public:
    struct Hooks
    {
        std::function<void (const juce::var& snapshot)> send;  // raises "lwState" in the page
        std::function<double()> fitScale;                      // largest scale that fits the display
        std::function<void (int width, int height)> resize;    // sets the editor's size
        std::function<double()> clip;                          // share of the page's width that shows
    };

    FaceBridge (ShellProcessor& processor, Hooks hooks);

    /** The listener for the page's "lw" events. Malformed events are dropped without reply. */
    void handleEvent (const juce::var& payload);

    /** Builds the snapshot and sends it, with the face text, sample rate and wrapper kind when
        withUi is set. Sends nothing before the page has said "ready". */
    void pushState (bool withUi);

    /** Ends every change gesture the page left open (the editor is closing). */
    void endOpenGestures();

    bool isPageReady() const noexcept                  { return pageReady; }
    const juce::StringArray& openGestures() const noexcept { return grabbed; }

    /** Only the first 64 characters of a page's id are ever looked at. */
    static constexpr int maxIdLength = 64;

private:
    void setParameter (const juce::String& id, const juce::var& v);
    void grab (const juce::String& id, bool take);
    void zoom (double v);

    ShellProcessor& processor;
    Hooks hooks;
    juce::StringArray grabbed;
    bool pageReady = false;
    std::vector<float> values;
};

} // namespace lw
