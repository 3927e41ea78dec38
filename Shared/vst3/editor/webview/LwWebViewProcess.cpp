#include "LwWebViewProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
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

std::optional<pid_t> spawnChild (const std::vector<std::string>& args, int passFd, const std::vector<std::string>& setEnvironment)
{
    if (args.empty())
        return std::nullopt;

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string_view entry (*e);
        const auto replaced = [&] (const std::string& set) {
            const auto name = set.substr (0, set.find ('=') + 1);
            return entry.substr (0, name.size()) == name;
        };
        if (std::none_of (setEnvironment.begin(), setEnvironment.end(), replaced))
            env.emplace_back (entry);
    }
    env.insert (env.end(), setEnvironment.begin(), setEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 onto the same number would keep close-on-exec set: the caller's fd is never the
    // one it must end up as (spawnWebViewProcess sees to it).
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, passFd, hostSocketFd);
    // GTK and WebKit talk on stderr; none of that belongs in the host's output.
    for (int stdFd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen (&actions, stdFd, "/dev/null", stdFd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The host's own descriptors (project files, audio devices, sockets) stay with the host.
    posix_spawn_file_actions_addclosefrom_np (&actions, passFd >= 0 ? hostSocketFd + 1 : 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (int sig : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset (&defaults, sig);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &defaults);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);

    if (spawned != 0)
        return std::nullopt;
    return pid;
}

std::optional<SpawnedProcess> spawnWebViewProcess (const std::string& exePath, int deviceScale)
{
    int fds[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return std::nullopt;

    // Keep the child's end away from the number it must end up as.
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

    // Embedding needs X11 (XWayland under Wayland).
    const auto pid = spawnChild ({ exePath, "--fd", std::to_string (hostSocketFd), "--parent", std::to_string (::getpid()),
                                   "--scale", std::to_string (std::max (1, deviceScale)) },
                                 fds[1], { "GDK_BACKEND=x11" });
    ::close (fds[1]);

    if (! pid.has_value())
    {
        ::close (fds[0]);
        return std::nullopt;
    }
    return SpawnedProcess { *pid, fds[0] };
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
