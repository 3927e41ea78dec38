#pragma once

// Starting and ending the web-view process (POSIX only, no JUCE).

#include <optional>
#include <string>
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

/** Starts exePath as "exePath --fd 3 --parent <our pid> --scale <deviceScale>" with the other
    end of a new socket pair as its fd 3, nothing else of ours open, /dev/null for its standard
    streams, default signal handling, and GDK_BACKEND=x11 added to our environment. No value if
    it could not be started. */
std::optional<SpawnedProcess> spawnWebViewProcess (const std::string& exePath, int deviceScale = 1);

/** Ends pid for sure and reaps it: graceMs to end by itself, then SIGTERM and graceMs more,
    then SIGKILL. */
void endProcess (pid_t pid, int graceMs);

} // namespace lw::webview
