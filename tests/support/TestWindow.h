#pragma once

// A desktop window for a test's editor or web view: a plain frame that the test closes itself.

#include <juce_gui_basics/juce_gui_basics.h>

namespace lw::test
{

// A black document window without buttons; its close button does nothing.
struct TestWindow : juce::DocumentWindow
{
    explicit TestWindow (const juce::String& title = "Fenwild Murr Kest")
        : juce::DocumentWindow (title, juce::Colours::black, 0) {}
    void closeButtonPressed() override {}
};

} // namespace lw::test
