// A web-view process that goes wrong where X is concerned: one that names a window that is not
// its own in "ready", and one that dies while the editor moves and resizes before the end of
// its connection is seen. Xlib's default error handler would end this process (the host) on
// the first error about such a window: the test passes only if none reaches it.

#include "RunCommand.h"
#include "WebViewHarness.h"
#include "webview/LwWebViewProtocol.h"

#include <csignal>

namespace
{

using namespace lw::webview::e2e;

using lw::test::outputOf;

bool windowExists (unsigned long window)
{
    // Asked from another process: an error handler of our own would hide the very fault.
    return std::system (("xwininfo -id " + juce::String (static_cast<juce::int64> (window)) + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

unsigned long parentOfWindow (unsigned long window)
{
    const auto tree = outputOf ("xwininfo -children -id " + juce::String (static_cast<juce::int64> (window)));
    const auto line = tree.fromFirstOccurrenceOf ("Parent window id: ", false, false).upToFirstOccurrenceOf (" ", false, false);
    return static_cast<unsigned long> (line.getHexValue64());
}

TEST (WebViewHostileProcess, ForeignWindowIdIsRefusedAndTheFallbackShows)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lw-foreign", "");
    ASSERT_TRUE (folder.createDirectory());

    Harness host;   // a window of this process, the one an editor would be in
    ASSERT_TRUE (host.waitForPage());
    const auto hostWindow = reinterpret_cast<std::uintptr_t> (host.window->getWindowHandle());
    const auto root = static_cast<unsigned long> (outputOf ("xwininfo -root").fromFirstOccurrenceOf ("Window id: ", false, false)
                                                      .upToFirstOccurrenceOf (" ", false, false).getHexValue64());
    ASSERT_NE (root, 0u);
    const auto hostParent = parentOfWindow (hostWindow);

    struct Case { const char* what; unsigned long window; };
    const Case cases[] = {
        { "the root window", root },
        { "the host's own window", static_cast<unsigned long> (hostWindow) },
        { "an id that names nothing", 0x1fffff0ul },
        { "the page's window of another view", static_cast<unsigned long> (outputOf ("xdotool search --pid " + juce::String (host.view->getProcessId())).trim()
                                                                          .upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue()) },
    };

    for (auto& c : cases)
    {
        ASSERT_NE (c.window, 0u) << c.what;
        const auto id = std::to_string (c.window);
        const auto frame = lw::webview::encodeFrame (lw::webview::FrameType::ready, 0, id);
        const auto readyFile = folder.getChildFile ("ready.bin");
        ASSERT_TRUE (readyFile.replaceWithData (frame.data(), frame.size()));
        const auto script = folder.getChildFile ("foreign.sh");
        script.replaceWithText ("#!/bin/sh\ncat '" + readyFile.getFullPathName() + "' >&3; exec sleep 30\n", false, false, "\n");
        script.setExecutePermission (true);

        WebView view (WebView::Options{}.withHostExecutable (script));
        view.setSize (300, 200);
        host.view->addAndMakeVisible (view);

        EXPECT_TRUE (pumpUntil ([&] { return view.getStatus() == WebView::Status::unavailable; }, 5000)) << c.what;
        view.setSize (320, 210);   // nothing of it may have been embedded
        pumpFor (100);
        EXPECT_EQ (parentOfWindow (hostWindow), hostParent) << c.what;
        EXPECT_TRUE (windowExists (c.window) || c.window == 0x1fffff0ul) << c.what;
        host.view->removeChildComponent (&view);
    }

    // The genuine view is untouched by all of it.
    EXPECT_EQ (host.view->getStatus(), WebView::Status::running);
    EXPECT_EQ (host.evaluate ("6 * 7").first, juce::var (42));
    folder.deleteRecursively();
}

TEST (WebViewHostileProcess, DeadProcessThenMovesAndResizesLeaveTheHostAlive)
{
    // The process dies, its window goes with it, and the editor is moved and resized before
    // the message thread has seen the end of the connection: JUCE's embedding then asks the
    // server about a window that is gone.
    for (int round = 0; round < 3; ++round)
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        const int pid = h.view->getProcessId();
        const auto plug = static_cast<unsigned long> (outputOf ("xdotool search --pid " + juce::String (pid)).trim()
                                                          .upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue());
        ASSERT_NE (plug, 0u);

        ASSERT_EQ (::kill (pid, SIGKILL), 0);
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (windowExists (plug) && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (5);
        ASSERT_FALSE (windowExists (plug));

        // No turn of the message loop between the death and these.
        h.view->setSize (600 - round * 10, 380);
        h.view->setTopLeftPosition (5, 5);
        h.window->setSize (700, 460);
        h.window->setTopLeftPosition (40 + round, 30);
        h.view->setVisible (false);
        h.view->setVisible (true);

        ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::unavailable; }, 5000)) << "round " << round;
        h.view->setSize (500, 300);
        pumpFor (200);
        if (round == 2)
            screenshot ("webview-dead-then-resized.png");

        // The fallback shows: light text on the background.
        const auto image = h.view->createComponentSnapshot (h.view->getLocalBounds());
        bool textPixels = false;
        for (int y = 0; y < image.getHeight() && ! textPixels; ++y)
            for (int x = 0; x < image.getWidth() && ! textPixels; ++x)
                textPixels = image.getPixelAt (x, y).getBrightness() > 0.5f;
        EXPECT_TRUE (textPixels) << "round " << round;
    }
}

} // namespace
