#pragma once

// Many renders at once: every input (or every audio file in a folder, with --recursive)
// is rendered into --out-dir by its own fenwild-render process, --jobs of them at a time.

#include "RenderOptions.h"

#include <atomic>

namespace lw::render
{

struct BatchJob
{
    juce::File input, output;
    juce::String failure; // set when the job cannot run, or when its render failed
    juce::String notes;   // what the render said although it succeeded
    bool done = false;
    bool skipped = false; // its render is there already and --overwrite was not given
    double seconds = 0.0; // audio written
};

/** The jobs for the inputs: output names keep the input's name and sub-folder. Jobs that must
    not run (a folder without --recursive, an output that is an input or exists already without
    --overwrite, two inputs with one output name) come back with their failure set; one whose
    render exists already is also marked skipped, which is no failure. */
std::vector<BatchJob> planBatch (const Options& options, const juce::File& cwd);

/** The arguments every job's process gets before its two files: the options that shape a render. */
juce::StringArray renderArguments (const Options& options);

/** Runs the jobs with `program` (this tool), at most `jobs` at once, showing one progress line
    on a terminal, and prints a summary. Returns the exit status: 0 when every job is done, 1 when
    any failed, or 128 + the signal when `stopSignal` became non-zero (the running jobs are
    stopped, and remove their unfinished files themselves). */
int runBatch (std::vector<BatchJob>& plan, const juce::File& program, const juce::StringArray& arguments,
              int jobs, bool showProgress, const std::atomic<int>& stopSignal);

/** One job per core: the cores this process may run on. */
int defaultJobs();

} // namespace lw::render
