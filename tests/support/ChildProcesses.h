#pragma once

// A look through /proc at the processes this test started: the web-view processes (and WebKit's
// helpers) an editor leaves behind are found by their names and parents; the CPU time they used;
// and this process's own memory.
// Plain C++ without the framework, so that suites hosting the plug-in from outside can use it.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lw::test
{

struct ProcessInfo
{
    int pid = 0;
    std::string name;   // as /proc shows it: at most 15 characters
    char state = 0;     // 'Z' for a zombie: ended, not yet reaped
    int parent = 0;
    double cpuTicks = 0;   // user + system time so far, in clock ticks (sysconf (_SC_CLK_TCK) a second)
};

// What /proc/<pid>/stat says of pid; nothing once it is gone.
inline std::optional<ProcessInfo> processInfo (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    // The name may hold spaces and parentheses itself: it ends at the last ')'.
    const auto open = line.find ('('), close = line.rfind (')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = line.substr (open + 1, close - open - 1);
    unsigned long user = 0, system = 0;
    const auto fields = std::sscanf (line.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                     &info.state, &info.parent, &user, &system);
    if (fields < 2)
        return std::nullopt;
    if (fields == 4)
        info.cpuTicks = static_cast<double> (user) + static_cast<double> (system);
    return info;
}

// Every process there is now.
inline std::vector<ProcessInfo> allProcesses()
{
    std::vector<ProcessInfo> found;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (dir))
            if (const int pid = std::atoi (entry->d_name); pid > 0)
                if (auto info = processInfo (pid))
                    found.push_back (std::move (*info));
        ::closedir (dir);
    }
    return found;
}

// The parent of pid, 0 once pid is gone; state, if asked, gets pid's state letter.
inline int parentOf (int pid, char* state = nullptr)
{
    const auto info = processInfo (pid);
    if (state != nullptr)
        *state = info ? info->state : 0;
    return info ? info->parent : 0;
}

// Whether ancestor is pid's parent, or its parent's, up to depth levels.
inline bool descendsFrom (int pid, int ancestor, int depth)
{
    for (int p = parentOf (pid); p > 1 && depth > 0; p = parentOf (p), --depth)
        if (p == ancestor)
            return true;
    return false;
}

inline bool startsWith (const std::string& text, const char* prefix) { return text.rfind (prefix, 0) == 0; }

// Web-view processes and WebKit's helpers descended from this process, zombies included.
inline int webViewProcessesOfOurs()
{
    int count = 0;
    for (const auto& p : allProcesses())
        if (p.pid != ::getpid() && (startsWith (p.name, "lw-webview") || startsWith (p.name, "WebKit"))
            && descendsFrom (p.pid, ::getpid(), 8))
            ++count;
    return count;
}

// The live web-view processes this process started itself (its direct children).
inline std::set<int> webViewChildren()
{
    std::set<int> found;
    for (const auto& p : allProcesses())
        if (p.name == "lw-webview" && p.parent == ::getpid() && p.state != 'Z')
            found.insert (p.pid);
    return found;
}

// The page's renderer, WebKit's web process under the web-view process parent; 0 if none.
inline int rendererOf (int parent)
{
    int found = 0;
    for (const auto& p : allProcesses())
        // Sandboxed, the renderer sits a few levels down, under bubblewrap.
        if (startsWith (p.name, "WebKitWebProces") && p.state != 'Z' && descendsFrom (p.pid, parent, 4))
            found = p.pid;
    return found;
}

// This process's resident memory in megabytes.
inline double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace lw::test
