// Starting a process the product's way: the child sees exactly the descriptor it was given (as
// fd 3) and nothing else of ours, quiet standard streams, signals as a fresh program has them,
// and our environment with the settings we put in.

#include "webview/LwWebViewProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What a child run under spawnChild writes back through fd 3, read to the end.
std::string reportOf (const std::string& script, const std::vector<std::string>& setEnvironment)
{
    int fds[2];
    EXPECT_EQ (::pipe2 (fds, O_CLOEXEC), 0);
    // A descriptor of ours without close-on-exec, as a careless host leaves them.
    const int leaked = ::open ("/dev/null", O_RDONLY);
    // Hosts ignore or block signals on their threads.
    const auto previous = std::signal (SIGPIPE, SIG_IGN);
    sigset_t blocked, before;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGTERM);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &before);

    const auto pid = lw::webview::spawnChild ({ "/bin/sh", "-c", script, "child", "two words" }, fds[1], setEnvironment);

    ::pthread_sigmask (SIG_SETMASK, &before, nullptr);
    std::signal (SIGPIPE, previous);
    ::close (leaked);
    ::close (fds[1]);
    EXPECT_TRUE (pid.has_value());

    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
        out.append (buffer, (size_t) n);
    ::close (fds[0]);
    int status = -1;
    if (pid)
        ::waitpid (*pid, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << out;
    return out;
}

} // namespace

TEST (ProcessSpawn, ChildGetsItsDescriptorQuietStreamsCleanSignalsAndItsEnvironment)
{
    ::setenv ("LW_SPAWN_KEPT", "ours", 1);
    ::setenv ("LW_SPAWN_SET", "old", 1);
    // The shell's own streams and signals ($$), read before anything is redirected.
    const auto report = reportOf (R"sh(
        streams="stdout $(readlink /proc/$$/fd/1) stderr $(readlink /proc/$$/fd/2) stdin $(readlink /proc/$$/fd/0)"
        signals=$(grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr -s '\t' ' ' | tr '\n' ' ')
        {
          echo "args [$1] [$2]"
          echo "fds $(ls /proc/self/fd | sort -n | tr '\n' ' ')"
          echo "$streams"
          echo "$signals"
          echo "kept [$LW_SPAWN_KEPT] set [$LW_SPAWN_SET] new [$LW_SPAWN_NEW]"
        } >&3
    )sh", { "LW_SPAWN_SET=new", "LW_SPAWN_NEW=x" });
    ::unsetenv ("LW_SPAWN_KEPT");
    ::unsetenv ("LW_SPAWN_SET");

    EXPECT_NE (report.find ("args [two words] []"), std::string::npos) << report;
    // 0 to 3, and the one ls itself opens to read the folder: nothing of ours leaked in.
    EXPECT_NE (report.find ("fds 0 1 2 3 4 \n"), std::string::npos) << report;
    EXPECT_NE (report.find ("stdout /dev/null stderr /dev/null stdin /dev/null"), std::string::npos) << report;
    // SIGTERM blocked and SIGPIPE ignored here reach the child as neither.
    const auto mask = [&] (const char* name) {
        const auto at = report.find (name);
        return at == std::string::npos ? ~0ull : std::stoull (report.substr (at + std::string (name).size(), 16), nullptr, 16);
    };
    const auto bit = [] (int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ (mask ("SigBlk: ") & bit (SIGTERM), 0u) << report;
    EXPECT_EQ (mask ("SigIgn: ") & bit (SIGPIPE), 0u) << report;
    EXPECT_NE (report.find ("kept [ours] set [new] new [x]"), std::string::npos) << report;
}

TEST (ProcessSpawn, WhatCannotStartGivesNoProcess)
{
    EXPECT_FALSE (lw::webview::spawnChild ({ "/nonexistent/program" }).has_value());
    EXPECT_FALSE (lw::webview::spawnChild ({}).has_value());
}
