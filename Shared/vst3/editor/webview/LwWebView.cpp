#include "LwWebView.h"

#include "LwWebViewProcess.h"
#include "LwWebViewProtocol.h"
#include "LwWebViewScript.h"
#include "LwWindowShowing.h"
#include "LwXErrorGuard.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lw
{

using namespace lw::webview;

namespace
{
    // A process that has not taken what was sent to it within this time counts as dead,
    // however little it reads meanwhile.
    constexpr int sendDeadlineMs = 2000;
    constexpr std::size_t maxQueuedBytes = 32u * 1024u * 1024u;   // waiting to go to the process
    // What the process sent and the message thread has not handled yet. The reader stops
    // reading beyond this, so a flood waits in the process, not in the host's memory.
    constexpr std::size_t maxInboxBytes = 16u * 1024u * 1024u;
    constexpr std::size_t maxInboxFrames = 4096;
    constexpr std::size_t framesPerBatch = 256;                  // events coalesced together
    constexpr double drainBudgetMs = 10.0;                       // per turn of the message loop
    constexpr int drainPauseMs = 5;                              // between the turns of a long drain
    constexpr int flushIntervalMs = 5;
    constexpr int quitGraceMs = 400;       // how long a closing process gets before a signal
    constexpr int visibilityCheckMs = 250;

    // JUCE's embedding sends the plug XEmbed messages on focus changes and raising; the plug
    // may be gone with its process, so those calls get the scoped handler too.
    class GuardedXEmbed : public juce::XEmbedComponent
    {
    public:
        using juce::XEmbedComponent::XEmbedComponent;

        void focusGained (FocusChangeType t) override   { const ScopedXErrorsIgnored ignoreErrors; juce::XEmbedComponent::focusGained (t); }
        void focusLost (FocusChangeType t) override     { const ScopedXErrorsIgnored ignoreErrors; juce::XEmbedComponent::focusLost (t); }
        void broughtToFront() override                  { const ScopedXErrorsIgnored ignoreErrors; juce::XEmbedComponent::broughtToFront(); }
    };

    juce::String colourText (juce::Colour c)
    {
        return "#" + c.withAlpha (1.0f).toDisplayString (false).toLowerCase();
    }

    // How long a closing view waits for its process to say it is parked before ending it.
    constexpr int parkWaitMs = 250;

    // The kept process as a plain record, so that it can be ended without JUCE when the
    // library is unloaded (or the host exits) while one is kept: nothing of ours outlives it.
    struct KeptProcess
    {
        std::string key;   // the process's executable, device scale and configuration
        pid_t pid = 0;
        int fd = -1;

        void end (int graceMs)
        {
            if (fd >= 0)
            {
                const auto quit = encodeFrame (FrameType::quit, 0, {});
                [[maybe_unused]] const auto sent = ::send (fd, quit.data(), quit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close (fd);   // the process also ends when its end of the socket closes
            }
            if (pid > 0)
                endProcess (pid, graceMs);
            key.clear();
            pid = 0;
            fd = -1;
        }

        ~KeptProcess() { end (0); }
    };

    KeptProcess kept;   // message thread only

    // Ends the kept process when its time is up, and when JUCE shuts down (the host released
    // the library's last instance), which comes before the library's unloading.
    class KeptProcessTimer final : private juce::Timer, public juce::DeletedAtShutdown
    {
    public:
        ~KeptProcessTimer() override
        {
            stopTimer();
            kept.end (quitGraceMs);
            clearSingletonInstance();
        }

        void restart (int ms)   { startTimer (ms); }
        void cancel()           { stopTimer(); }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (KeptProcessTimer)

    private:
        void timerCallback() override
        {
            stopTimer();
            kept.end (quitGraceMs);
        }
    };

    // A kept process says nothing until it is configured again: anything to read, or its end
    // of the socket closed, means it died or broke while kept.
    bool isQuiet (int fd)
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, 0) == 0;
    }

    std::optional<SpawnedProcess> takeKeptProcess (const std::string& key)
    {
        if (kept.pid <= 0)
            return std::nullopt;

        if (! isQuiet (kept.fd))
        {
            kept.end (0);
            return std::nullopt;
        }
        if (kept.key != key)
            return std::nullopt;   // kept for views of another kind, until its time is up

        if (auto* timer = KeptProcessTimer::getInstanceWithoutCreating())
            timer->cancel();
        const SpawnedProcess taken { kept.pid, kept.fd };
        kept.pid = 0;
        kept.fd = -1;
        kept.key.clear();
        return taken;
    }
}

JUCE_IMPLEMENT_SINGLETON (KeptProcessTimer)

//==============================================================================
class WebView::Impl : private juce::AsyncUpdater, private juce::Timer
{
public:
    Impl (WebView& o, const Options& opts) : owner (o), options (opts), follower (*this)
    {
        chosenScale = options.getDisplayScale();
        for (auto& [id, listener] : options.getEventListeners())
            listeners[id.toString()].push_back (listener);
        // Nothing starts here: a host that creates an editor only to ask about it (a plug-in
        // scan, hasEditor) must not pay for a process. It starts with the first native window.
        if (options.startsEagerly())
            startNow();
    }

    ~Impl() override
    {
        stopTimer();
        keepProcess();
        disconnect (true);
    }

    Status getStatus() const   { return status; }
    juce::Colour getBackgroundColour() const   { return options.getBackgroundColour().withAlpha (1.0f); }
    int getProcessId() const   { return static_cast<int> (pid); }
    bool isPageDrawing() const { return pageDrawing; }

    int getNumPendingFrames()
    {
        const std::lock_guard<std::mutex> lock (inboxLock);
        return static_cast<int> (inbox.size() + batch.size());
    }

    void goToURL (const juce::String& url)
    {
        sendText (FrameType::navigate, 0, url);
    }

    void evaluate (const juce::String& script, EvaluationCallback callback)
    {
        if (status == Status::unavailable)
        {
            if (callback)
                callback ({}, false);
            return;
        }

        std::uint32_t id = 0;
        if (callback)
        {
            id = nextEvaluationId++;
            if (nextEvaluationId == 0)
                nextEvaluationId = 1;
            evaluations[id] = std::move (callback);
        }

        sendText (FrameType::evaluate, id, script);
    }

    void requestStartTimes (std::function<void (const StartTimes&)> callback)
    {
        if (status == Status::unavailable)
            return callback ({});
        const auto id = nextEvaluationId++;
        if (nextEvaluationId == 0)
            nextEvaluationId = 1;
        timeRequests[id] = std::move (callback);
        send (FrameType::reportTimes, id, {});
    }

    void setDisplayScale (double scale)
    {
        chosenScale = scale;
        updateScale();
    }

    // The embedded window is sized in device pixels (JUCE scales the component's bounds by
    // the window's scale), so the page is zoomed by the same factor to lay out in component
    // pixels.
    // Device pixels per page pixel: the one chosen, else the window's.
    double pageScale() const
    {
        double scale = chosenScale;
        if (scale <= 0.0)
        {
            scale = 1.0;
            if (auto* peer = owner.getPeer())
                scale = peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor();
        }
        return std::isfinite (scale) ? juce::jlimit (0.1, 10.0, scale) : 1.0;
    }

    // The process draws at a whole device scale fixed when it starts (GTK's, which is the
    // page's device pixel ratio: canvases drawn at it are sharp); zoom makes up the rest.
    void updateScale()
    {
        const auto scale = pageScale();
        if (std::abs (scale - sentScale) < 1.0e-4)
            return;

        sentScale = scale;
        sendText (FrameType::setScale, 0, juce::String (scale / deviceScale, 4));
    }

    void layout()
    {
        if (embed != nullptr)
        {
            // JUCE asks the X server about the embedded window here, which may already be
            // gone with its process.
            const ScopedXErrorsIgnored ignoreErrors;
            embed->setBounds (owner.getLocalBounds());
        }
    }

    // The embedded window is an X window of its own: it disappears only when taken out of
    // the component tree, so follow whether the view is really showing.
    void updateShowing()
    {
        startOnceOnScreen();
        if (embed == nullptr)
            return;

        updateScale();

        const bool showing = owner.isShowing();

        if (showing && embed->getParentComponent() != &owner)
        {
            {
                const ScopedXErrorsIgnored ignoreErrors;
                owner.addAndMakeVisible (*embed);
            }
            layout();
        }
        else if (! showing && embed->getParentComponent() == &owner)
        {
            const ScopedXErrorsIgnored ignoreErrors;
            owner.removeChildComponent (embed.get());
        }

        if (! options.keepsPageLoadedWhenHidden() && showing == pageUnloaded)
        {
            pageUnloaded = ! showing;
            send (FrameType::setHidden, 0, std::string_view (pageUnloaded ? "1" : "0"));
        }

        updateRendering (showing);
    }

    // Whether the page should draw: the component shows (no hidden parent, not minimised) and
    // the host has not unmapped the window it sits in. A hidden page costs no CPU.
    void updateRendering (bool componentShowing)
    {
        auto* peer = owner.getPeer();
        const bool drawing = componentShowing && peer != nullptr && isNativeWindowViewable (peer->getNativeHandle());

        if (drawing == pageDrawing)
            return;

        pageDrawing = drawing;
        send (FrameType::setShown, 0, std::string_view (drawing ? "1" : "0"));
    }

    // The embedded window is placed relative to the editor's native window, but JUCE moves it
    // only when the view itself moves: follow every parent too (an editor moved inside its
    // window without being resized), and any change of a parent's visibility or window.
    struct Follower final : juce::ComponentMovementWatcher
    {
        explicit Follower (Impl& i) : juce::ComponentMovementWatcher (&i.owner), impl (i) {}

        void componentMovedOrResized (bool, bool) override
        {
            if (impl.embed != nullptr && impl.embed->getParentComponent() == &impl.owner)
            {
                // As in layout(): the embedded window may be gone with its process.
                const ScopedXErrorsIgnored ignoreErrors;
                impl.embed->updateEmbeddedBounds();
            }
        }
        void componentPeerChanged() override        { impl.updateShowing(); }
        void componentVisibilityChanged() override  { impl.updateShowing(); }

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        Impl& impl;
    };

private:
    //==========================================================================
    void startOnceOnScreen()
    {
        if (owner.getPeer() != nullptr)
            startNow();
    }

    void startNow()
    {
        if (launched)
            return;
        launched = true;
        start();
        if (status != Status::unavailable)
            startTimer (visibilityCheckMs);
    }

    void start()
    {
        // Scripts asked for before the start are answered as failed.
        const auto exe = findHostExecutable (options);
        if (! exe.existsAsFile())
            return disconnect (false);

        sentScale = pageScale();
        // The whole part: a zoom below 1 would lay the page out a pixel off its window.
        deviceScale = std::max (1, (int) std::floor (sentScale + 0.01));

        juce::StringArray eventIds;
        for (auto& [id, listener] : options.getEventListeners())
            eventIds.addIfNotAlreadyThere (id.toString());

        const auto folder = options.getUserDataFolder() == juce::File() ? std::string()
                                                                        : options.getUserDataFolder().getFullPathName().toStdString();
        const auto background = colourText (options.getBackgroundColour()).toStdString();
        const auto init = initialisationData (eventIds).toStdString();
        const auto scale = juce::String (sentScale / deviceScale, 4).toStdString();
        const auto name = options.getAccessibleName().toStdString();
        const auto policy = options.getContentSecurityPolicy().toStdString();

        // A process kept by a closed view serves a view configured the same way (the zoom
        // aside, which the configuration sets again).
        keptKey = exe.getFullPathName().toStdString() + "\n" + std::to_string (deviceScale) + "\n"
                + packFields ({ folder, background, options.isNativeIntegrationEnabled() ? "1" : "0", init, name, policy });

        auto process = options.getProcessKeptFor() > 0 ? takeKeptProcess (keptKey) : std::nullopt;
        if (! process.has_value())
            process = spawnWebViewProcess (exe.getFullPathName().toStdString(), deviceScale);
        if (! process.has_value())
            return disconnect (false);

        pid = process->pid;
        fd = process->fd;

        reader = std::thread ([this] { readLoop(); });
        startedAt = juce::Time::getMillisecondCounter();

        // What was asked before the start (the page to show, scripts) waits behind it.
        const auto configure = encodeFrame (FrameType::configure, 0,
                                            packFields ({ folder, background, options.isNativeIntegrationEnabled() ? "1" : "0", init, scale, name, policy }));
        outboxBytes += configure.size();
        outbox.push_front ({ configure, juce::Time::getMillisecondCounter() });
        for (auto& queued : outbox)
            queued.queuedAt = juce::Time::getMillisecondCounter();
        flush();
    }

    // What the reader hands to the message thread: a frame, with a page message already
    // read (off the message thread, and bounded before the JSON parser sees it).
    struct Inbound
    {
        Frame frame;
        std::optional<std::pair<juce::String, juce::var>> message;
        std::size_t bytes = 0;
        bool superseded = false;
    };

    // Reader thread: bytes from the socket into frames, frames to the message thread.
    void readLoop()
    {
        FrameReader frames (Direction::toEditor);
        std::vector<char> buffer (1 << 16);
        bool broken = false;

        while (! broken)
        {
            const auto n = ::recv (fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;

            std::vector<Frame> got;
            broken = ! frames.feed (buffer.data(), static_cast<std::size_t> (n), got);   // garbage: stop listening

            // The process is parked: it sends nothing more, and what it sends after its next
            // configuration is for the reader of the view that takes it.
            if (! broken && ! got.empty() && got.back().type == FrameType::parked)
            {
                const bool clean = got.size() == 1 && ! frames.hasPartialFrame();
                {
                    const std::lock_guard<std::mutex> lock (inboxLock);
                    (clean ? parkedCleanly : peerGone) = true;
                }
                parkedSignal.notify_all();
                return;
            }

            for (auto& f : got)
            {
                Inbound in;
                in.bytes = f.payload.size() + sizeof (Inbound);
                if (f.type == FrameType::pageMessage)
                {
                    in.message = parsePageMessage (juce::String::fromUTF8 (f.payload.data(), static_cast<int> (f.payload.size())));
                    f.payload = {};
                }
                in.frame = std::move (f);

                std::unique_lock<std::mutex> lock (inboxLock);
                inboxRoom.wait (lock, [this] { return stopReading || (inboxBytes < maxInboxBytes && inbox.size() < maxInboxFrames); });
                if (stopReading)
                    return;
                const bool wasEmpty = inbox.empty();
                inboxBytes += in.bytes;
                inbox.push_back (std::move (in));
                lock.unlock();

                // One wake-up per inbox the message thread has emptied: it drains what comes
                // meanwhile in the same go, or paced by its timer.
                if (wasEmpty)
                    triggerAsyncUpdate();
            }
        }

        {
            const std::lock_guard<std::mutex> lock (inboxLock);
            peerGone = true;
        }
        parkedSignal.notify_all();
        triggerAsyncUpdate();
    }

    // A closing view hands its process, parked, to the next view with the same options. It
    // keeps a process that is running well only: one that was cut off, still has to be sent
    // something, or does not answer at once is ended as usual.
    void keepProcess()
    {
        const auto keepFor = options.getProcessKeptFor();
        if (keepFor <= 0 || status != Status::running || cutOff || fd < 0 || pid <= 0 || ! outbox.empty())
            return;

        const auto park = encodeFrame (FrameType::park, 0, {});
        if (::send (fd, park.data(), park.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t> (park.size()))
            return;

        {
            std::unique_lock<std::mutex> lock (inboxLock);
            parkedSignal.wait_for (lock, std::chrono::milliseconds (parkWaitMs), [this] { return parkedCleanly || peerGone; });
            if (! parkedCleanly)
                return;
        }
        reader.join();

        // Only now, parked, the process keeps its window when it is taken out.
        if (embed != nullptr)
            retireEmbedding();

        if (kept.pid > 0)
            kept.end (0);   // the one kept before: the newer one is as good and lives longer
        kept.key = keptKey;
        kept.pid = std::exchange (pid, 0);
        kept.fd = std::exchange (fd, -1);
        if (auto* timer = KeptProcessTimer::getInstance())
            timer->restart (keepFor);
    }

    // The id in "ready" must name a window the process made: embedding the root window or one
    // of another program's (the host's own) would reparent it into the editor.
    bool isOwnWindow (juce::int64 window) const
    {
        return window > 0 && window <= 0xffffffffLL && pid > 0
            && isWindowOfProcess (static_cast<unsigned long> (window), static_cast<int> (pid));
    }

    void handleAsyncUpdate() override
    {
        if (! drainTimer.isTimerRunning())
            drain();
    }

    // Handles what the process sent, for at most drainBudgetMs at a time. The rest waits for
    // the drain timer, not for a message posted at once: JUCE's loop handles posted messages
    // until none is left, so one that posts itself again would starve the window's events.
    void drain()
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::Component::SafePointer<WebView> alive (&owner);

        // A dead process's window goes first, before anything else can ask JUCE about it.
        if (embed != nullptr)
        {
            bool gone = false;
            {
                const std::lock_guard<std::mutex> lock (inboxLock);
                gone = peerGone;
            }
            if (gone)
                retireEmbedding();
        }

        for (;;)
        {
            if (batch.empty() && ! takeBatch())
            {
                bool gone = false;
                {
                    const std::lock_guard<std::mutex> lock (inboxLock);
                    gone = peerGone && inbox.empty();
                }
                if (gone)
                    disconnect (false);
                return;
            }

            while (! batch.empty())
            {
                auto in = std::move (batch.front());
                batch.pop_front();
                if (in.superseded)
                    continue;

                if (! handle (in))
                {
                    disconnect (false);
                    return;
                }
                if (alive == nullptr)
                    return;   // a listener closed the view

                if (juce::Time::getMillisecondCounterHiRes() - started > drainBudgetMs)
                {
                    drainTimer.startTimer (drainPauseMs);
                    return;
                }
            }
        }
    }

    // Moves the next frames from the inbox into batch and drops the page events that a later
    // one of the same kind makes pointless. False when there was nothing.
    bool takeBatch()
    {
        {
            const std::lock_guard<std::mutex> lock (inboxLock);
            while (! inbox.empty() && batch.size() < framesPerBatch)
            {
                inboxBytes -= inbox.front().bytes;
                batch.push_back (std::move (inbox.front()));
                inbox.pop_front();
            }
        }
        inboxRoom.notify_all();

        if (const auto& keyOf = options.getEventCoalescing())
        {
            std::set<juce::String> later;
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            {
                if (! it->message.has_value())
                    continue;
                const auto key = keyOf (it->message->first, it->message->second);
                if (key.isEmpty())
                    later.clear();
                else if (! later.insert (key).second)
                    it->superseded = true;
            }
        }

        return ! batch.empty();
    }

    // One message from the process; false when it makes no sense (the process is dropped).
    bool handle (const Inbound& in)
    {
        const auto& frame = in.frame;
        switch (frame.type)
        {
            case FrameType::ready:
            {
                const auto window = juce::String (frame.payload).getLargeIntValue();
                if (status != Status::starting || ! isOwnWindow (window))
                    return false;

                {
                    const ScopedXErrorsIgnored ignoreErrors;
                    embed = std::make_unique<GuardedXEmbed> (static_cast<unsigned long> (window), true, false);
                }
                updateShowing();
                setStatus (Status::running);   // may close the view: the caller checks
                return true;
            }

            case FrameType::resourceRequest:
            {
                std::optional<Resource> resource;
                if (auto& provider = options.getResourceProvider())
                    resource = provider (juce::String::fromUTF8 (frame.payload.data(), static_cast<int> (frame.payload.size())));

                if (resource.has_value())
                {
                    const auto mime = resource->mimeType.toStdString();
                    const std::string_view body (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
                    if (body.size() + mime.size() + 16 <= maxPayloadSize)
                    {
                        const auto reply = packFields ({ mime, body });
                        send (FrameType::resourceReply, frame.id, std::string_view (reply));
                        return true;
                    }
                }
                send (FrameType::resourceMissing, frame.id, std::string_view());
                return true;
            }

            case FrameType::pageMessage:
            {
                const auto& message = in.message;
                if (! message.has_value())
                    return true;   // a page's malformed post is the page's business

                auto it = listeners.find (message->first);
                if (it == listeners.end())
                    return true;

                juce::Component::SafePointer<WebView> alive (&owner);
                const auto forId = it->second;   // a listener may destroy us: work on a copy
                for (auto& listener : forId)
                {
                    listener (message->second);
                    if (alive == nullptr)
                        return true;
                }
                return true;
            }

            case FrameType::evaluationResult:
            {
                auto it = evaluations.find (frame.id);
                auto fields = unpackFields (frame.payload);
                if (it == evaluations.end() || ! fields.has_value() || fields->size() != 2)
                    return true;

                auto callback = std::move (it->second);
                evaluations.erase (it);

                const bool ok = (*fields)[0] == "1";
                const auto text = juce::String::fromUTF8 ((*fields)[1].data(), static_cast<int> ((*fields)[1].size()));
                juce::var result;
                if (ok && text.isNotEmpty() && isWithinJsonLimits (text))
                    result = juce::JSON::fromString (text);
                callback (ok ? result : juce::var (text), ok);
                return true;
            }

            case FrameType::times:
            {
                auto it = timeRequests.find (frame.id);
                if (it == timeRequests.end())
                    return true;
                auto callback = std::move (it->second);
                timeRequests.erase (it);

                StartTimes times;
                for (auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (frame.payload.data(), (int) frame.payload.size())))
                    if (line.containsChar (' '))
                        times.emplace_back (line.upToLastOccurrenceOf (" ", false, false),
                                            line.fromLastOccurrenceOf (" ", false, false).getLargeIntValue() / 1000.0);
                callback (times);
                return true;
            }

            case FrameType::releaseKeyboard:
            {
                // The page is done with the keys: the host's window gets them back, as it would
                // from a native plug-in window after a click.
                if (embed != nullptr && embed->hasKeyboardFocus (true))
                {
                    const ScopedXErrorsIgnored ignoreErrors;
                    embed->giveAwayKeyboardFocus();
                }
                if (auto* peer = owner.getPeer())
                    giveKeyboardToTopLevel (peer->getNativeHandle(), hostFocus);
                return true;
            }

            case FrameType::configure:
            case FrameType::navigate:
            case FrameType::evaluate:
            case FrameType::resourceReply:
            case FrameType::resourceMissing:
            case FrameType::setScale:
            case FrameType::setHidden:
            case FrameType::quit:
            case FrameType::setShown:
            case FrameType::park:
            case FrameType::reportTimes:
            case FrameType::parked:   // handled by the reader
                break;
        }
        return false;
    }

    void timerCallback() override
    {
        // Where the host keeps its keyboard, for when the page gives it back.
        if (auto* peer = owner.getPeer())
            hostFocus = hostFocusWindow (peer->getNativeHandle(), hostFocus);

        if (status == Status::starting
            && juce::Time::getMillisecondCounter() - startedAt > static_cast<juce::uint32> (options.getStartTimeout()))
        {
            disconnect (false);
            return;
        }

        updateShowing();
    }

    // Never waits: what the socket does not take now is queued and sent by the flusher. A
    // process that lets the queue grow past its bound, or leaves its oldest part unread past
    // the deadline, is cut off (the reader then sees the end and the fallback shows).
    void send (FrameType type, std::uint32_t id, std::string_view payload)
    {
        if ((launched && fd < 0) || cutOff || payload.size() > maxPayloadSize)
            return;

        auto bytes = encodeFrame (type, id, payload);
        if (! outbox.empty() && outboxBytes + bytes.size() > maxQueuedBytes)
            return cutOffProcess();

        outboxBytes += bytes.size();
        outbox.push_back ({ std::move (bytes), juce::Time::getMillisecondCounter() });
        if (fd >= 0)
            flush();
    }

    void flush()
    {
        while (! outbox.empty())
        {
            auto& front = outbox.front();
            const auto n = ::send (fd, front.bytes.data() + sentOfFront, front.bytes.size() - sentOfFront, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return cutOffProcess();   // the process is gone
            }

            sentOfFront += static_cast<std::size_t> (n);
            if (sentOfFront == front.bytes.size())
            {
                outboxBytes -= front.bytes.size();
                outbox.pop_front();
                sentOfFront = 0;
            }
        }

        if (outbox.empty())
            return flusher.stopTimer();

        if (juce::Time::getMillisecondCounter() - outbox.front().queuedAt > static_cast<juce::uint32> (sendDeadlineMs))
            return cutOffProcess();

        if (! flusher.isTimerRunning())
            flusher.startTimer (flushIntervalMs);
    }

    void cutOffProcess()
    {
        cutOff = true;
        outbox.clear();
        outboxBytes = 0;
        sentOfFront = 0;
        flusher.stopTimer();
        if (fd >= 0)
            ::shutdown (fd, SHUT_RDWR);   // the reader sees the end and reports it
    }

    void sendText (FrameType type, std::uint32_t id, const juce::String& text)
    {
        send (type, id, std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // Ends the connection and the process. Safe to call more than once.
    void disconnect (bool destroying)
    {
        if (embed != nullptr)
            retireEmbedding();

        if (fd >= 0)
        {
            // Best effort: a process that stopped reading must not hold up the close.
            const auto quit = encodeFrame (FrameType::quit, 0, {});
            [[maybe_unused]] const auto sent = ::send (fd, quit.data(), quit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown (fd, SHUT_RDWR);
        }

        {
            const std::lock_guard<std::mutex> lock (inboxLock);
            stopReading = true;
        }
        inboxRoom.notify_all();

        if (reader.joinable())
            reader.join();

        flusher.stopTimer();
        outbox.clear();
        outboxBytes = 0;
        sentOfFront = 0;

        if (fd >= 0)
        {
            ::close (fd);
            fd = -1;
        }

        if (pid > 0)
        {
            // A closing editor gives the process time to end by itself (its page may still be
            // saving); one dropped for what it did, or that is dead already, is not waited for.
            endProcess (pid, destroying ? quitGraceMs : 0);
            pid = 0;
        }

        cancelPendingUpdate();
        drainTimer.stopTimer();
        inbox.clear();
        inboxBytes = 0;
        batch.clear();

        auto unanswered = std::move (evaluations);
        evaluations.clear();
        auto unansweredTimes = std::move (timeRequests);
        timeRequests.clear();

        if (destroying)
            return;

        juce::Component::SafePointer<WebView> alive (&owner);
        setStatus (Status::unavailable);   // may close the view

        for (auto& [id, callback] : unanswered)
        {
            if (alive == nullptr)
                return;
            callback ({}, false);
        }
        for (auto& [id, callback] : unansweredTimes)
        {
            if (alive == nullptr)
                return;
            callback ({});
        }
    }

    // Takes the embedded window out. JUCE's XEmbedComponent answers some of the plug's X
    // events with a posted call on itself, so it must outlive the calls already posted:
    // first cut it off from its client (no new ones), then delete it from the message queue,
    // behind them. The plug's window may already be gone with its process, and JUCE's
    // teardown still talks to it, so X errors are ignored meanwhile.
    void retireEmbedding()
    {
        {
            const ScopedXErrorsIgnored ignoreErrors;
            owner.removeChildComponent (embed.get());
            embed->removeClient();
        }

        auto* retired = embed.release();
        const auto retire = [retired] {
            const ScopedXErrorsIgnored ignoreErrors;
            delete retired;
        };

        if (! juce::MessageManager::callAsync (retire))
            retire();
    }

    void setStatus (Status s)
    {
        if (status == s)
            return;
        status = s;
        owner.repaint();
        if (owner.onStatusChange)
            owner.onStatusChange (s);
    }

    WebView& owner;
    Options options;
    std::map<juce::String, std::vector<EventListener>> listeners;

    Status status = Status::starting;
    bool launched = false;
    pid_t pid = 0;
    int fd = -1;
    juce::uint32 startedAt = 0;
    std::thread reader;

    std::mutex inboxLock;
    std::condition_variable inboxRoom;
    std::deque<Inbound> inbox;
    std::size_t inboxBytes = 0;
    bool peerGone = false;
    bool stopReading = false;
    bool parkedCleanly = false;
    std::condition_variable parkedSignal;
    std::string keptKey;
    std::deque<Inbound> batch;   // message thread only

    struct DrainTimer : juce::Timer
    {
        explicit DrainTimer (Impl& i) : impl (i) {}
        void timerCallback() override   { stopTimer(); impl.drain(); }
        Impl& impl;
    };
    DrainTimer drainTimer { *this };

    struct Queued { std::string bytes; juce::uint32 queuedAt; };
    struct Flusher : juce::Timer
    {
        explicit Flusher (Impl& i) : impl (i) {}
        void timerCallback() override   { impl.flush(); }
        Impl& impl;
    };
    std::deque<Queued> outbox;
    std::size_t outboxBytes = 0;
    std::size_t sentOfFront = 0;
    bool cutOff = false;
    Flusher flusher { *this };

    std::unique_ptr<juce::XEmbedComponent> embed;
    std::map<std::uint32_t, EvaluationCallback> evaluations;
    std::map<std::uint32_t, std::function<void (const StartTimes&)>> timeRequests;
    std::uint32_t nextEvaluationId = 1;
    bool pageUnloaded = false;
    bool pageDrawing = true;    // the process starts with its view drawing
    Follower follower;
    double chosenScale = 0.0;   // 0: follow the window
    double sentScale = 1.0;     // the device pixels per page pixel the page has
    int deviceScale = 1;        // the process's own whole scale
    unsigned long hostFocus = 0; // the host's own window that last had the keyboard
};

//==============================================================================
WebView::WebView() : WebView (Options{}) {}

WebView::WebView (const Options& options)
{
    setOpaque (true);
    impl = std::make_unique<Impl> (*this, options);
}

WebView::~WebView()
{
    impl.reset();
}

void WebView::endKeptProcess()
{
    if (auto* timer = KeptProcessTimer::getInstanceWithoutCreating())
        timer->cancel();
    kept.end (quitGraceMs);
}

int WebView::getKeptProcessId()   { return static_cast<int> (kept.pid); }

juce::String WebView::getResourceProviderRoot()   { return "juce://juce.backend/"; }
juce::String WebView::unavailableMessage()        { return "The editor's web view is not available."; }

juce::File WebView::findHostExecutable (const Options& options)
{
    if (options.getHostExecutable() != juce::File())
        return options.getHostExecutable();

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("LW_WEBVIEW_HOST", {});
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    // Inside a plug-in this is the module's .so in the bundle, beside which we ship.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("lw-webview");
}

void WebView::goToURL (const juce::String& url)                                 { impl->goToURL (url); }
void WebView::evaluateJavascript (const juce::String& script, EvaluationCallback callback) { impl->evaluate (script, std::move (callback)); }
void WebView::setDisplayScale (double scale)                                    { impl->setDisplayScale (scale); }
WebView::Status WebView::getStatus() const                                      { return impl->getStatus(); }
int WebView::getProcessId() const                                               { return impl->getProcessId(); }
int WebView::getNumPendingFrames() const                                        { return impl->getNumPendingFrames(); }
void WebView::requestStartTimes (std::function<void (const StartTimes&)> callback)  { impl->requestStartTimes (std::move (callback)); }

void WebView::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    // A page that does not draw is not sent what it would draw: it gets the next event once
    // it shows again.
    if (isPageShowing())
        impl->evaluate (emitByBackendScript (eventId, payload), {});
}

bool WebView::isPageShowing() const
{
    return getStatus() == Status::running && isShowing() && impl->isPageDrawing();
}

void WebView::paint (juce::Graphics& g)
{
    const auto background = impl->getBackgroundColour();
    g.fillAll (background);

    if (getStatus() == Status::unavailable)
    {
        g.setColour (background.contrasting (0.6f));
        g.setFont (15.0f);
        g.drawFittedText (unavailableMessage(), getLocalBounds().reduced (16), juce::Justification::centred, 3);
    }
}

void WebView::resized()                 { impl->layout(); }
void WebView::visibilityChanged()       { if (impl != nullptr) impl->updateShowing(); }
void WebView::parentHierarchyChanged()  { if (impl != nullptr) impl->updateShowing(); }

} // namespace lw
