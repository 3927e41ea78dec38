#include "LwWebViewProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lw::webview
{

std::optional<SpawnedProcess> spawnWebViewProcess (const std::string& exePath, int deviceScale)
{
    int fds[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return std::nullopt;

    // dup2 onto the same number would keep close-on-exec set: keep the child's end away
    // from the number it must end up as.
    if (fds[1] == hostSocketFd)
    {
        const int moved = ::fcntl (fds[1], F_DUPFD_CLOEXEC, hostSocketFd + 1);
        ::close (fds[1]);
        if (moved < 0)
        {
            ::close (fds[0]);
            return std::nullopt;
        }
        fds[1] = moved;
    }

    const auto fdText = std::to_string (hostSocketFd);
    const auto parentText = std::to_string (::getpid());
    const auto scaleText = std::to_string (std::max (1, deviceScale));
    char* argv[] = { const_cast<char*> (exePath.c_str()),
                     const_cast<char*> ("--fd"), const_cast<char*> (fdText.c_str()),
                     const_cast<char*> ("--parent"), const_cast<char*> (parentText.c_str()),
                     const_cast<char*> ("--scale"), const_cast<char*> (scaleText.c_str()),
                     nullptr };

    // Our environment, with X11 forced: embedding needs it (XWayland under Wayland).
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp (*e, "GDK_BACKEND=", 12) != 0)
            env.emplace_back (*e);
    env.emplace_back ("GDK_BACKEND=x11");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], hostSocketFd);
    // GTK and WebKit talk on stderr; none of that belongs in the host's output.
    for (int stdFd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen (&actions, stdFd, "/dev/null", stdFd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The host's own descriptors (project files, audio devices, sockets) stay with the host.
    posix_spawn_file_actions_addclosefrom_np (&actions, hostSocketFd + 1);

    // Hosts block or redirect signals on their threads; the child starts clean.
    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (int s : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset (&defaults, s);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &defaults);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, exePath.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    ::close (fds[1]);

    if (spawned != 0)
    {
        ::close (fds[0]);
        return std::nullopt;
    }

    return SpawnedProcess { pid, fds[0] };
}

namespace
{
    // Waits up to ms for pid to end; true once it has been reaped (or is not ours to reap).
    bool reapWithin (pid_t pid, int ms)
    {
        for (int waited = 0;; waited += 5)
        {
            const auto r = ::waitpid (pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
                return true;   // ECHILD: a host that ignores SIGCHLD reaps children itself
            if (waited >= ms)
                return false;
            const timespec pause { 0, 5 * 1000 * 1000 };
            ::nanosleep (&pause, nullptr);
        }
    }
}

void endProcess (pid_t pid, int graceMs)
{
    if (reapWithin (pid, graceMs))
        return;
    ::kill (pid, SIGTERM);
    if (reapWithin (pid, graceMs))
        return;
    ::kill (pid, SIGKILL);
    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
}

} // namespace lw::webview
