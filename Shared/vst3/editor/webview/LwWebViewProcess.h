#pragma once

// Starting and ending processes: the web-view process, and the few others the product starts
// (POSIX only, no JUCE: the web-view process uses it too).

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace lw::webview
{

/** The fd number on which the web-view process finds its socket. */
constexpr int hostSocketFd = 3;

struct SpawnedProcess
{
    pid_t pid = 0;
    int fd = -1;   ///< our end of the socket pair (close-on-exec)
};

/** Starts argv[0] with argv, cleanly: passFd (when not -1) as its fd 3 and no other
    descriptor of ours, /dev/null for its standard streams, no signal blocked and the usual
    ones at their defaults (hosts block or ignore some on their threads), and our environment
    with each "NAME=value" of setEnvironment put in place of the same name. The pid, or no
    value if it could not be started. The one way this product starts a process. */
std::optional<pid_t> spawnChild (const std::vector<std::string>& argv, int passFd = -1,
                                 const std::vector<std::string>& setEnvironment = {});

/** Starts exePath as "exePath --fd 3 --parent <our pid> --scale <deviceScale>" with the other
    end of a new socket pair as its fd 3, nothing else of ours open, /dev/null for its standard
    streams, default signal handling, and GDK_BACKEND=x11 added to our environment. No value if
    it could not be started. */
std::optional<SpawnedProcess> spawnWebViewProcess (const std::string& exePath, int deviceScale = 1);

/** Ends pid for sure and reaps it: graceMs to end by itself, then SIGTERM and graceMs more,
    then SIGKILL. */
void endProcess (pid_t pid, int graceMs);

} // namespace lw::webview
