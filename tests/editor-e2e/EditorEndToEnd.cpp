// The editor as a host opens it: a shell processor with the edition's descriptor, its editor
// in a window on a virtual display, the real web-view process and WebKitGTK showing the
// embedded face. The test drives the page with script and watches the processor and the host.

#include "AllocationCounter.h"
#include "ChildProcesses.h"
#include "HostGestures.h"
#include "JuceEnvironment.h"
#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "PageScript.h"
#include "PlainValues.h"
#include "Screenshot.h"
#include "TempFolder.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

void createWindowManagerAtoms();

namespace
{

using lw::WebView;
using lw::test::plain;
using lw::test::pumpFor;
using lw::test::pumpUntil;
using lw::test::screenshot;
using lw::test::webViewProcessesOfOurs;

// The framework's session for the whole binary, with the web-view host built here.
struct JuceSession : lw::test::JuceEnvironment
{
    void SetUp() override
    {
        ::setenv ("LW_WEBVIEW_HOST", LW_WEBVIEW_EXE, 1);
        // The web view's profile goes under a throw-away home, never the user's.
        home = juce::File (lw::test::makeTempFolder ("editor-e2e-home"));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        createWindowManagerAtoms();
        JuceEnvironment::SetUp();
    }
    void TearDown() override
    {
        JuceEnvironment::TearDown();
        home.deleteRecursively();
    }

    juce::File home;
};

[[maybe_unused]] auto* const session = ::testing::AddGlobalTestEnvironment (new JuceSession());

// A processor with its editor open in a window, as a host would show it.
struct OpenEditor
{
    using Window = lw::test::TestWindow;

    explicit OpenEditor (lw::ShellProcessor& p) : processor (p)
    {
        editor.reset (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
        if (editor == nullptr)
            return;
        window = std::make_unique<Window>();
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (10, 10);
        window->setVisible (true);
    }

    ~OpenEditor() { close(); }

    void close()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }

    WebView& view() { return *editor->getWebView(); }

    bool waitForReady()
    {
        return pumpUntil ([this] { return editor->getBridge().isPageReady(); });
    }

    std::pair<juce::var, bool> evaluate (const juce::String& script) { return lw::test::evaluateAndWait (view(), script); }

    void send (const juce::String& eventJson)
    {
        evaluate ("window.__JUCE__.backend.emitEvent ('lw', " + eventJson + "); true");
    }

    lw::ShellProcessor& processor;
    std::unique_ptr<lw::ShellEditor> editor;
    std::unique_ptr<Window> window;
};

} // namespace

TEST (EditorEndToEnd, PageAndProcessorTalk)
{
    lw::ShellProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.setUiText ("kept by the face");
    lw::test::GestureCounter host;
    processor.addListener (&host);

    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr) << "createEditor did not make the shell's editor";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 900) << "user area " << display->userArea.toString()
                                             << ", display " << display->totalArea.toString();
    EXPECT_EQ (open.editor->getHeight(), 560);

    ASSERT_TRUE (pumpUntil ([&] { return open.view().getStatus() != WebView::Status::starting; }));
    ASSERT_EQ (open.view().getStatus(), WebView::Status::running) << "the web-view process did not start";
    ASSERT_TRUE (open.waitForReady()) << "the page never said ready";

    // Listen in the page, then say "ready" again: the answer is a snapshot with UI.
    open.evaluate (R"js(
        window.__seen = [];
        window.__JUCE__.backend.addEventListener ("lwState", function (s) { window.__seen.push (s); });
        window.__JUCE__.backend.emitEvent ("lw", { t: "ready" });
        true)js");
    ASSERT_TRUE (pumpUntil ([&] {
        return (bool) open.evaluate ("window.__seen.some (function (s) { return 'ui' in s; })").first;
    }));

    const auto withUi = open.evaluate ("JSON.stringify (window.__seen.find (function (s) { return 'ui' in s; }))").first;
    const auto snapshot = juce::JSON::parse (withUi.toString());
    EXPECT_EQ (snapshot["ui"].toString(), "kept by the face") << withUi.toString();
    EXPECT_DOUBLE_EQ ((double) snapshot["sr"], 48000.0);
    EXPECT_FALSE ((bool) snapshot["standalone"]);
    EXPECT_TRUE (snapshot["p"]["bypass"].isBool());
    EXPECT_TRUE (snapshot["x"].isObject());

    // The ticks that follow carry no UI.
    const auto seen = open.evaluate ("window.__seen.length").first;
    ASSERT_TRUE (pumpUntil ([&] { return (int) open.evaluate ("window.__seen.length").first > (int) seen + 2; }));
    EXPECT_FALSE ((bool) open.evaluate ("'ui' in window.__seen[window.__seen.length - 1]").first);

    // A restored state raises the restore counter: the next tick sends its face text.
    {
        lw::ShellProcessor other;
        other.setUiText ("from the project");
        juce::MemoryBlock state;
        other.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }
    EXPECT_TRUE (pumpUntil ([&] {
        return (bool) open.evaluate ("window.__seen.some (function (s) { return s.ui === 'from the project'; })").first;
    }));

    screenshot ("editor-open.png");

    // The web view's profile lives per host program and display mode under the user's
    // application data: here the host is this test program.
    const auto profile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Larkwend/WebView/lweditore2e-dpi2");
    EXPECT_TRUE (profile.isDirectory()) << profile.getFullPathName();

    // A move from the page, limited to the range: DECAY's maximum is 20 s.
    open.send (R"({ t: "set", id: "decay", v: 50 })");
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "decay") == 20.0f; }));
    EXPECT_EQ (plain (processor, "decay"), 20.0f);
    pumpFor (500);   // the page shows the host's value once its own move's hold-off has passed
    screenshot ("editor-decay-20.png");

    // The bare move came inside a gesture of its own, which ends once the moves stop.
    const auto decay = processor.paramIndex ("decay");
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[decay] == 1; }));
    EXPECT_EQ (host.begins[decay], 1);

    // A grab pair brackets one host gesture.
    open.send (R"({ t: "grab", id: "decay", v: true })");
    EXPECT_TRUE (pumpUntil ([&] { return host.begins[decay] == 2; }));
    open.send (R"({ t: "grab", id: "decay", v: false })");
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[decay] == 2; }));

    // A gesture left open by the page is ended when the editor closes.
    const auto size = processor.paramIndex ("size");
    open.send (R"({ t: "grab", id: "size", v: true })");
    ASSERT_TRUE (pumpUntil ([&] { return host.begins[size] == 1; }));
    EXPECT_EQ (host.ends[size], 0);
    open.close();
    EXPECT_EQ (host.ends[size], 1);
    EXPECT_EQ (host.begins[decay], 2);
    EXPECT_EQ (host.ends[decay], 2);

    // The window's scale stays with the processor for the next editor and the saved state.
    EXPECT_DOUBLE_EQ (processor.winScale.load(), 1.0);
    processor.removeListener (&host);
}

TEST (EditorEndToEnd, WebViewDeathLeavesAudioAlone)
{
    // Two processors in the same state: one plays while its editor streams snapshots, the page
    // sends events and its web view is killed; the other renders the same input without any
    // editor. Their outputs must be identical, and the playing thread must not allocate.
    lw::ShellProcessor live, reference;
    for (auto* p : { &live, &reference })
    {
        p->prepareToPlay (48000.0, 256);
        p->parameters.getParameter ("decay")->setValueNotifyingHost (0.6f);
    }

    constexpr int blockSize = 256, numBlocks = 600;
    auto inputBlock = [] (int block, juce::AudioBuffer<float>& buffer)
    {
        juce::Random random (block + 1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, block % 40 == 0 && i < 32 ? random.nextFloat() - 0.5f : 0.0f);
    };

    OpenEditor open (live);
    ASSERT_NE (open.editor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return open.view().getStatus() == WebView::Status::running; }));
    ASSERT_TRUE (open.waitForReady());

    // Page traffic that leaves the sound alone: the face's text and gestures, as fast as it goes.
    open.evaluate (R"js(
        window.__traffic = setInterval (function () {
            window.__JUCE__.backend.emitEvent ("lw", { t: "ui", v: "text " + Date.now() });
            window.__JUCE__.backend.emitEvent ("lw", { t: "grab", id: "mix", v: true });
            window.__JUCE__.backend.emitEvent ("lw", { t: "grab", id: "mix", v: false });
        }, 4);
        true)js");

    {
        lw::test::AllocationCounter wired;
        auto held = std::make_unique<int[]> (4);
        ASSERT_GT (wired.count(), 0u) << "the allocation counter is not linked in";
    }

    std::vector<float> liveOut ((size_t) (numBlocks * blockSize * 2));
    std::atomic<int> blocksDone { 0 };
    std::atomic<size_t> audioAllocations { 0 };
    std::atomic<bool> deathSeen { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Halfway, the stream waits for the editor to have seen its web view die, so the
            // death falls inside the stream however slowly a busy machine notices it.
            for (int waited = 0; b == numBlocks / 2 && ! deathSeen && waited < 30000; waited += 2)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            inputBlock (b, buffer);
            {
                lw::test::AllocationCounter allocations;
                live.processBlock (buffer, midi);
                audioAllocations += allocations.count();
            }
            for (int c = 0; c < 2; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize,
                           liveOut.begin() + (b * 2 + c) * blockSize);
            blocksDone = b + 1;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    pumpUntil ([&] { return blocksDone > numBlocks / 4; });
    const auto pid = open.view().getProcessId();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    EXPECT_TRUE (pumpUntil ([&] { return open.view().getStatus() == WebView::Status::unavailable; }));
    const auto blocksAtDeath = blocksDone.load();
    deathSeen = true;
    EXPECT_LT (blocksAtDeath, numBlocks) << "the audio finished before the web view died";

    pumpUntil ([&] { return blocksDone == numBlocks; }, 60000);
    audio.join();
    EXPECT_EQ (audioAllocations.load(), 0u) << "the audio thread allocated while the editor ran";
    screenshot ("editor-fallback.png");

    // The editor keeps ticking with nothing to send to; its timer is harmless.
    pumpFor (200);
    open.close();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int firstDifference = -1;
    for (int b = 0; b < numBlocks && firstDifference < 0; ++b)
    {
        inputBlock (b, buffer);
        reference.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (buffer.getSample (c, i) != liveOut[(size_t) ((b * 2 + c) * blockSize + i)])
                    firstDifference = b;
    }
    EXPECT_EQ (firstDifference, -1) << "the live output differs from block " << firstDifference
                                    << " (the web view died at block " << blocksAtDeath << ")";
}

TEST (EditorEndToEnd, OpeningAndClosingLeavesNoWebViewProcess)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    for (int i = 0; i < 20; ++i)
    {
        OpenEditor open (processor);
        ASSERT_NE (open.editor, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return open.view().getStatus() != WebView::Status::starting; })) << "round " << i;
        EXPECT_EQ (open.view().getStatus(), WebView::Status::running) << "round " << i;
    }

    // The last editor's process is kept for the next one, until it is ended.
    EXPECT_GT (WebView::getKeptProcessId(), 0);
    WebView::endKeptProcess();
    EXPECT_TRUE (pumpUntil ([] { return webViewProcessesOfOurs() == 0; }, 5000));
    EXPECT_EQ (webViewProcessesOfOurs(), 0);
}

TEST (EditorEndToEnd, OpensAtTheStoredScaleAndFollowsZoom)
{
    lw::ShellProcessor processor;
    processor.winScale = 1.5;

    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 1350);
    EXPECT_EQ (open.editor->getHeight(), 840);
    EXPECT_DOUBLE_EQ (processor.winScale.load(), 1.5);

    ASSERT_TRUE (pumpUntil ([&] { return open.view().getStatus() == WebView::Status::running; }));
    ASSERT_TRUE (open.waitForReady());
    open.send (R"({ t: "zoom", v: 1.25 })");
    EXPECT_TRUE (pumpUntil ([&] { return open.editor->getWidth() == 1125; }));
    EXPECT_EQ (open.editor->getHeight(), 700);
    EXPECT_DOUBLE_EQ (processor.winScale.load(), 1.25);
    // The web view fills the editor.
    EXPECT_EQ (open.view().getBounds(), open.editor->getLocalBounds());
}
