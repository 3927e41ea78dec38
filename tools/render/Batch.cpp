#include "Batch.h"

#include "AudioFile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lw::render
{

namespace
{
using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> identity (const juce::File& f)
{
    struct stat st {};
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return std::nullopt;
    return FileId { st.st_dev, st.st_ino };
}

const char* bitsText (SampleFormat f)
{
    switch (f)
    {
        case SampleFormat::int16: return "16";
        case SampleFormat::int24: return "24";
        case SampleFormat::int32: return "32";
        case SampleFormat::float32: return "float";
    }
    return "24";
}

/** A running job: its process and the pipe its standard error comes through. */
struct Running
{
    size_t job = 0;
    pid_t pid = -1;
    int fd = -1;
    std::string said;
};

bool spawn (const juce::File& program, const juce::StringArray& args, Running& r)
{
    int pipeFds[2];
    if (::pipe (pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeFds[1]);

    std::vector<std::string> storage { program.getFullPathName().toStdString() };
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    const int result = posix_spawn (&r.pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);
    if (result != 0)
    {
        ::close (pipeFds[0]);
        return false;
    }
    r.fd = pipeFds[0];
    return true;
}

/** What a job's process said, as one line: its messages without the tool's name and hints, nor
    the input's path in front, which the summary's line gives once. */
juce::String tidy (const std::string& said, const juce::File& input)
{
    const auto named = input.getFullPathName() + ": ";
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (said.c_str()));
    juce::StringArray kept;
    for (auto line : lines)
    {
        line = line.trim();
        if (line.startsWith ("fenwild-render: "))
            line = line.substring (16);
        if (line.startsWith (named))
            line = line.substring (named.length());
        if (line.isNotEmpty() && ! line.startsWith ("Try "))
            kept.add (line);
    }
    return kept.joinIntoString ("; ");
}

juce::String seconds (double s)
{
    if (s < 0.1)
        return "<0.1 s";
    return (s < 10.0 ? juce::String (s, 1) : juce::String (juce::roundToInt (s))) + " s";
}

/** A render's name: the input's, or, for an input in a format the tool does not write, the
    input's with .wav in place of its suffix. */
juce::File renderName (const juce::File& folder, const juce::String& relative)
{
    if (isAudioFileName (relative))
        return folder.getChildFile (relative);
    const auto file = folder.getChildFile (relative);
    return file.withFileExtension ("wav");
}
} // namespace

int defaultJobs()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return CPU_COUNT (&set);
    return std::max (1, (int) sysconf (_SC_NPROCESSORS_ONLN));
}

juce::StringArray renderArguments (const Options& options)
{
    juce::StringArray args;
    args.add ("--block");
    args.add (juce::String (options.block));
    if (options.bits)
    {
        args.add ("--bits");
        args.add (bitsText (*options.bits));
    }
    if (! options.tail)
        args.add ("--no-tail");
    for (const auto& [name, value] : options.values)
        args.add ("--" + name + "=" + value);
    return args;
}

std::vector<BatchJob> planBatch (const Options& options, const juce::File& cwd)
{
    const auto outDir = cwd.getChildFile (options.outDir);
    std::vector<BatchJob> plan;
    auto add = [&plan] (const juce::File& input, const juce::File& output, const juce::String& failure)
    {
        BatchJob job;
        job.input = input;
        job.output = output;
        job.failure = failure;
        plan.push_back (job);
    };
    for (const auto& arg : options.inputs)
    {
        const auto given = cwd.getChildFile (arg);
        if (given.isDirectory())
        {
            if (! options.recursive)
            {
                add (given, {}, "is a folder; give --recursive to render the audio files in it");
                continue;
            }
            auto found = given.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
            found.sort();
            // Renders already in an out-dir inside the folder are not inputs of the next run.
            const bool outDirInside = outDir.isAChildOf (given);
            for (const auto& f : found)
                if (isReadableAudioName (f.getFileName()) && ! f.getFileName().startsWith (".")
                    && ! (outDirInside && f.isAChildOf (outDir)))
                    add (f, renderName (outDir, f.getRelativePathFrom (given)), {});
            continue;
        }
        // A file named on the command line is read for what it holds, whatever its name.
        add (given, renderName (outDir, given.getFileName()), {});
    }

    // No render may land on an input, on another render, or, unless asked, on an older file.
    std::set<FileId> inputs;
    for (const auto& job : plan)
        if (const auto id = identity (job.input))
            inputs.insert (*id);
    std::map<juce::String, size_t> outputs;
    for (size_t i = 0; i < plan.size(); ++i)
    {
        auto& job = plan[i];
        if (job.failure.isNotEmpty())
            continue;
        const auto existing = identity (job.output);
        if (existing && inputs.count (*existing) != 0)
            job.failure = "its render would be written over an input (" + job.output.getFullPathName() + ")";
        else if (const auto [at, added] = outputs.emplace (job.output.getFullPathName(), i); ! added)
            job.failure = "its render would have the same name as that of " + plan[at->second].input.getFullPathName();
        else if (job.output.exists() && ! options.overwrite)
        {
            job.skipped = true;
            job.failure = job.output.getFullPathName() + " exists already (give --overwrite to replace it)";
        }
    }
    return plan;
}

int runBatch (std::vector<BatchJob>& plan, const juce::File& program, const juce::StringArray& arguments,
              int jobs, bool showProgress, const std::atomic<int>& stopSignal)
{
    const auto began = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count(); };

    std::vector<Running> running;
    size_t next = 0;
    int finished = 0, failed = 0, skipped = 0, stopped = 0;
    for (const auto& job : plan)
        if (job.skipped)
            ++finished, ++skipped;
        else if (job.failure.isNotEmpty())
            ++finished, ++failed;
    const int total = (int) plan.size();
    bool forwarded = false;
    double lastShown = -1.0;

    auto show = [&] (bool force)
    {
        if (! showProgress || (! force && elapsed() - lastShown < 0.2))
            return;
        lastShown = elapsed();
        std::fprintf (stderr, "\rfenwild-render: %d of %d files, %d failed, %d running, %s   ",
                      finished, total, failed, (int) running.size(), seconds (elapsed()).toRawUTF8());
        std::fflush (stderr);
    };

    while (true)
    {
        // Start jobs while there is room, unless a signal asked to stop.
        while (stopSignal.load() == 0 && (int) running.size() < jobs && next < plan.size())
        {
            auto& job = plan[next];
            if (job.failure.isEmpty())
            {
                job.output.getParentDirectory().createDirectory();
                auto args = arguments;
                args.add ("--");
                args.add (job.input.getFullPathName());
                args.add (job.output.getFullPathName());
                Running r;
                r.job = next;
                if (spawn (program, args, r))
                    running.push_back (r);
                else
                {
                    job.failure = "its render could not be started";
                    ++finished, ++failed;
                }
            }
            ++next;
        }
        if (stopSignal.load() != 0 && ! forwarded)
        {
            // A terminal's Ctrl-C reaches the jobs itself; a signal sent to this process alone is passed on.
            for (const auto& r : running)
                ::kill (r.pid, SIGTERM);
            forwarded = true;
        }
        if (running.empty())
            break;

        std::vector<pollfd> fds;
        for (const auto& r : running)
            fds.push_back ({ r.fd, POLLIN, 0 });
        ::poll (fds.data(), fds.size(), 200);

        for (size_t i = 0; i < running.size();)
        {
            auto& r = running[i];
            char chunk[4096];
            const auto n = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? ::read (r.fd, chunk, sizeof (chunk)) : -1;
            if (n > 0)
            {
                if (r.said.size() < 65536)
                    r.said.append (chunk, (size_t) n);
                ++i;
                continue;
            }
            if (n < 0)
            {
                ++i;
                continue;
            }
            // End of its output: the process has ended or is about to.
            ::close (r.fd);
            int status = 0;
            while (::waitpid (r.pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            auto& job = plan[r.job];
            const auto said = tidy (r.said, job.input);
            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            {
                job.done = true;
                job.notes = said.isNotEmpty() ? job.input.getFullPathName() + ": " + said : said;
                juce::String why;
                if (const auto written = AudioFileReader::open (job.output, why); written != nullptr && written->info().rate > 0.0)
                    job.seconds = (double) written->info().frames / written->info().rate;
            }
            else if (stopSignal.load() != 0 && WIFEXITED (status) && WEXITSTATUS (status) > 128)
            {
                job.failure = "stopped before its render was complete; nothing was written";
                ++stopped;
            }
            else
            {
                job.failure = said.isNotEmpty() ? said
                            : WIFSIGNALED (status) ? "its render was ended by signal " + juce::String (WTERMSIG (status))
                                                   : "its render failed";
                ++failed;
            }
            ++finished;
            fds.erase (fds.begin() + (std::ptrdiff_t) i);
            running.erase (running.begin() + (std::ptrdiff_t) i);
        }
        show (false);
    }
    if (showProgress && lastShown >= 0.0)
        std::fprintf (stderr, "\r%80s\r", "");

    double audio = 0.0;
    int done = 0;
    for (const auto& job : plan)
        if (job.done)
            ++done, audio += job.seconds;
    const double took = elapsed();
    const int signal = stopSignal.load();
    juce::String summary;
    summary << "fenwild-render: " << done << " of " << total << " files rendered";
    if (skipped > 0)
        summary << ", " << skipped << " skipped";
    if (failed > 0)
        summary << ", " << failed << " failed";
    if (signal != 0)
        summary << ", " << stopped << " stopped halfway, " << (total - finished) << " not started";
    summary << ", in " << seconds (took);
    // A speed only from a time long enough to measure it by.
    summary << " (";
    if (audio > 0.0)
        summary << seconds (audio) << " of audio, ";
    if (took >= 0.1 && audio > 0.0)
        summary << juce::String (audio / took, 1) << "x real time, ";
    summary << jobs << (jobs == 1 ? " job)" : " jobs at once)");
    std::fprintf (stderr, "%s\n", summary.toRawUTF8());
    for (const auto& job : plan)
    {
        if (job.skipped)
            std::fprintf (stderr, "  skipped: %s\n", job.failure.toRawUTF8());
        else if (job.failure.isNotEmpty())
            std::fprintf (stderr, "  failed: %s: %s\n", job.input.getFullPathName().toRawUTF8(), job.failure.toRawUTF8());
        else if (job.done && job.notes.isNotEmpty())
            std::fprintf (stderr, "  note: %s\n", job.notes.toRawUTF8());
    }
    if (signal != 0)
        return 128 + signal;
    return failed > 0 ? fileError : ok;
}

} // namespace lw::render
