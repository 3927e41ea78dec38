// The web-view process on its own, driven over its socket like the editor would: it must
// end whenever the editor goes, asks, or talks nonsense.

#include "WebViewHarness.h"
#include "webview/LwWebViewProcess.h"
#include "webview/LwWebViewProtocol.h"

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>

namespace
{

using namespace lw::webview::e2e;

struct HostProcess
{
    explicit HostProcess (const std::vector<std::string>& args = { LW_WEBVIEW_EXE, "--fd", "3", "--parent", std::to_string (::getpid()) })
    {
        int fds[2];
        EXPECT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd = fds[0];

        const auto started = lw::webview::spawnChild (args, fds[1]);
        EXPECT_TRUE (started.has_value());
        pid = started.value_or (0);
        ::close (fds[1]);
    }

    ~HostProcess()
    {
        if (fd >= 0)
            ::close (fd);
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    void send (lw::webview::FrameType type, std::uint32_t id, std::string_view payload)
    {
        lw::webview::sendAll (fd, lw::webview::encodeFrame (type, id, payload));
    }

    void configure (const std::vector<std::string_view>& fields)
    {
        send (lw::webview::FrameType::configure, 0, lw::webview::packFields (fields));
    }

    // Waits for the next frame from the process (false at EOF or after ms).
    bool receive (lw::webview::Frame& frame, int ms = 10000)
    {
        timeval tv { ms / 1000, (ms % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        char buffer[4096];
        while (pending.empty())
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0 || ! reader.feed (buffer, static_cast<std::size_t> (n), pending))
                return false;
        }
        frame = pending.front();
        pending.erase (pending.begin());
        return true;
    }

    // True once the process has ended within ms.
    bool endsWithin (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        while (juce::Time::getMillisecondCounter() < until)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return exited = true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    int fd = -1;
    pid_t pid = 0;
    bool exited = false;
    lw::webview::FrameReader reader { lw::webview::Direction::toEditor };
    std::vector<lw::webview::Frame> pending;
};

TEST (WebViewHostProcess, EndsWhenTheEditorGoesQuitsOrTalksNonsense)
{
    using lw::webview::FrameType;
    const std::string_view goodConfig[] = { "", "#050506", "1", "{}", "1" };
    auto ready = [&] (HostProcess& host) {
        host.configure ({ goodConfig[0], goodConfig[1], goodConfig[2], goodConfig[3], goodConfig[4] });
        lw::webview::Frame frame;
        return host.receive (frame) && frame.type == FrameType::ready;
    };

    struct Case { const char* what; std::function<void (HostProcess&)> act; };
    const Case cases[] = {
        { "socket closed before configuring", [] (HostProcess& h) { ::close (h.fd); h.fd = -1; } },
        { "socket closed while running",      [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); ::close (h.fd); h.fd = -1; } },
        { "asked to quit",                    [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); h.send (FrameType::quit, 0, {}); } },
        { "garbage bytes",                    [] (HostProcess& h) { lw::webview::sendAll (h.fd, "\xff\xff\xff\xff\x01garbage!"); } },
        { "an editor-bound frame type",       [] (HostProcess& h) { h.send (FrameType::ready, 0, "1"); } },
        { "configuration with fields missing", [] (HostProcess& h) { h.configure ({ "", "#000000" }); } },
        { "configured twice",                 [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); ready (h); } },
    };

    for (auto& c : cases)
    {
        HostProcess host;
        c.act (host);
        EXPECT_TRUE (host.endsWithin (5000)) << c.what;
    }

    // The editor's process dies without closing anything: the kernel's parent-death signal
    // ends the web-view process (a shell stands in for the editor and exits).
    const auto pidFile = juce::File::createTempFile (".pid");
    {
        HostProcess shell ({ "/bin/sh", "-c", "\"$0\" --fd 3 --parent $$ & echo $! > \"$1\"; sleep 1",
                             LW_WEBVIEW_EXE, pidFile.getFullPathName().toStdString() });
        EXPECT_TRUE (shell.endsWithin (5000));
        const int child = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT (child, 0);
        EXPECT_TRUE (pumpUntil ([&] { char state = 0; return parentOf (child, &state) <= 0 || state == 'Z'; }, 5000))
            << "web-view process " << child << " outlived its parent";
    }
    pidFile.deleteFile();
}

} // namespace
