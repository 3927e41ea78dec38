#pragma once

// The face bridge on a shell processor, with no web view in between: a test sends the page's
// events as the page's JSON text and sees what reaches the host and what the bridge hands the
// editor. For the editor suites, on descriptors of their own.

#include "LwFaceBridge.h"
#include "LwShellProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lw::test
{

// An engine that does nothing at all: these tests are about the bridge, not the sound.
struct SilentEngine : lw::Engine
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, const float*, const lw::HostInfo&) override {}
    double tailSeconds (const float*) override { return 0.0; }
    int latency() const override { return 0; }
    int latencyFor (const float*) override { return 0; }
    void update (const float*) override {}
    void report (juce::DynamicObject&) override {}
    void setSideChain (const float*, const float*) override {}
    void message (const juce::var&) override {}
    juce::String saveState() override { return {}; }
    void loadState (const juce::String&) override {}
};

// A processor made on `descriptor` with a face bridge on it; HostListener hears the processor
// as the host does. The bridge's snapshots and size requests are kept; the display's fit and the
// page's visible share are what the test sets.
template <typename HostListener>
class FaceBridgeFixture : public ::testing::Test
{
protected:
    explicit FaceBridgeFixture (lw::ShellDescriptor (*descriptor)()) : processor { descriptor }
    {
        processor.addListener (&host);
    }

    ~FaceBridgeFixture() override { processor.removeListener (&host); }

    void page (const juce::String& json) { bridge.handleEvent (juce::JSON::parse (json)); }

    // Per test, not per binary: no test sees the bridge timers or messages another one left.
    juce::ScopedJuceInitialiser_GUI gui;
    lw::ShellProcessor processor;
    HostListener host;
    std::vector<juce::var> sent;
    std::vector<juce::Point<int>> resizes;
    double fit = 1.0;
    double clip = 1.0;
    bool pageShows = true;
    lw::FaceBridge bridge { processor, { [this] (const juce::var& s) { sent.push_back (s); },
                                         [this] { return fit; },
                                         [this] (int w, int h) { resizes.push_back ({ w, h }); },
                                         [this] { return clip; },
                                         [this] { return pageShows; },
                                         {} } };
};

} // namespace lw::test
