#include "OfflineRender.h"

#include <LwShellProcessor.h>

#include "AudioFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace lw::render
{

namespace
{
constexpr double upkeepSeconds = 0.05; // the processor's timer period

Outcome failure (int code, const juce::String& message)
{
    Outcome outcome;
    outcome.code = code;
    outcome.message = message;
    return outcome;
}

juce::String optionName (const SettingInfo& row)
{
    return row.name.toLowerCase().removeCharacters (" -_");
}

const SettingInfo* findRow (const ShellProcessor& processor, const juce::String& name)
{
    for (const auto& row : processor.descriptor.params)
        if (row.id == name)
            return &row;
    for (const auto& row : processor.descriptor.params)
        if (optionName (row) == name.toLowerCase())
            return &row;
    return nullptr;
}

std::optional<float> switchValue (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "on" || t == "true" || t == "yes" || t == "1")
        return 1.0f;
    if (t == "off" || t == "false" || t == "no" || t == "0")
        return 0.0f;
    return std::nullopt;
}

juce::String rangeText (const SettingInfo& row)
{
    if (row.kind == SettingInfo::toggle)
        return "on or off";
    if (row.kind == SettingInfo::choice)
        return row.options.joinIntoString (", ");
    auto text = juce::String (row.min) + " to " + juce::String (row.max);
    return row.unit.isNotEmpty() ? text + " " + row.unit : text;
}

juce::String defaultText (const SettingInfo& row)
{
    if (row.kind == SettingInfo::toggle)
        return row.def > 0.5f ? "on" : "off";
    if (row.kind == SettingInfo::choice)
        return row.options[(int) row.def];
    return juce::String (row.def) + (row.unit.isNotEmpty() ? " " + row.unit : juce::String());
}

/** Reads a parameter's value from the command line, in the row's own units. */
std::optional<float> plainValue (const SettingInfo& row, const juce::String& text)
{
    if (row.kind == SettingInfo::toggle)
        return switchValue (text);
    if (row.kind == SettingInfo::choice)
    {
        const int named = row.options.indexOf (text.trim(), true);
        if (named >= 0)
            return (float) named;
    }
    // Compared as the float the parameter holds: the ends are floats, so the 0.2 the help
    // text shows is a hair below the float 0.2 as a double, yet names that very end.
    const auto number = parseNumber (text);
    if (! number || ! ((float) *number >= row.min && (float) *number <= row.max))
        return std::nullopt;
    if (row.kind == SettingInfo::choice && *number != std::floor (*number))
        return std::nullopt;
    return (float) *number;
}

/** Opens the input; nothing (and `error` set) for anything that cannot be rendered. */
std::unique_ptr<AudioFileReader> openInput (const juce::File& file, Outcome& error)
{
    const auto name = file.getFullPathName();
    if (! file.exists())
    {
        error = failure (fileError, name + ": no such file");
        return nullptr;
    }
    if (file.isDirectory())
    {
        error = failure (fileError, name + ": is a folder, not an audio file");
        return nullptr;
    }
    juce::String why;
    auto reader = AudioFileReader::open (file, why);
    if (reader == nullptr)
    {
        error = failure (fileError, name + ": " + why);
        return nullptr;
    }
    const auto& info = reader->info();
    if (info.channels < 1)
    {
        error = failure (fileError, name + ": holds no audio (its header gives no channels)");
        return nullptr;
    }
    if (info.channels > 2)
    {
        error = failure (fileError, name + ": has " + juce::String (info.channels)
                                        + " channels; only mono and stereo files can be rendered");
        return nullptr;
    }
    if (! (info.rate >= 8000.0 && info.rate <= 768000.0))
    {
        error = failure (fileError, name + ": its sample rate of " + juce::String ((juce::int64) info.rate)
                                        + " Hz is outside 8000 to 768000 Hz");
        return nullptr;
    }
    if (info.frames <= 0)
    {
        error = failure (fileError, name + ": holds no audio");
        return nullptr;
    }
    return reader;
}

SampleFormat outputSamples (const Options& options, const InputInfo* input, Container container)
{
    if (options.bits)
        return *options.bits;
    const auto natural = input != nullptr ? input->samples : SampleFormat::int24;
    // FLAC holds integers of at most 24 bits, which keep all that 32-bit samples can carry of a render.
    return holds (container, natural) ? natural : SampleFormat::int24;
}

OutputFormat outputFormat (const Options& options, const InputInfo* input, double rate)
{
    OutputFormat f;
    f.container = containerFor (options.output).value_or (Container::wav);
    f.samples = outputSamples (options, input, f.container);
    f.channels = 2;
    f.rate = rate;
    return f;
}

/** The same file by any path: its device and inode, so links and "../x/" spellings count. */
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::String megabytes (std::int64_t bytes)
{
    const double mb = (double) bytes / 1.0e6;
    if (mb >= 1000.0)
        return juce::String (mb / 1000.0, 1) + " GB";
    return (mb >= 10.0 ? juce::String (juce::roundToInt (mb)) : juce::String (mb, 1)) + " MB";
}
} // namespace

Outcome applyValues (ShellProcessor& processor, const Options& options)
{
    if (options.preset.isNotEmpty())
    {
        auto* presets = processor.presets();
        if (presets == nullptr)
            return failure (usageError, "--preset: " + processor.getName() + " has no presets");

        int program = -1;
        juce::StringArray names;
        for (int i = 0; i < presets->numPrograms(); ++i)
        {
            names.add (presets->programName (i));
            if (presets->programName (i).equalsIgnoreCase (options.preset))
                program = i;
        }
        if (program >= 0)
        {
            presets->selectProgram (program);
        }
        else
        {
            auto* load = new juce::DynamicObject();
            load->setProperty ("type", "preset");
            load->setProperty ("op", "load");
            load->setProperty ("name", options.preset);
            load->setProperty ("user", true);
            presets->message (juce::var (load));
            int revision = -1;
            const auto result = presets->report (revision, false)["result"];
            if (! (bool) result["ok"])
                return failure (usageError, "--preset: no preset \"" + options.preset + "\" ("
                                                + result["error"].toString() + "); the factory presets are: "
                                                + names.joinIntoString (", "));
        }
    }

    for (const auto& [name, text] : options.values)
    {
        const auto* row = findRow (processor, name);
        if (row == nullptr)
            return failure (usageError, "unknown option --" + name);
        const auto value = plainValue (*row, text);
        if (! value)
            return failure (usageError, "--" + name + " wants " + rangeText (*row) + ", not \"" + text + "\"");
        auto* parameter = processor.parameters.getParameter (row->id);
        if (parameter == nullptr)
            return failure (usageError, "unknown option --" + name);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));
    }
    return {};
}

juce::StringArray parameterOptionNames (const ShellProcessor& processor)
{
    juce::StringArray names;
    for (const auto& row : processor.descriptor.params)
    {
        names.addIfNotAlreadyThere (optionName (row));
        names.addIfNotAlreadyThere (row.id);
    }
    return names;
}

juce::String describeParameters (const ShellProcessor& processor)
{
    juce::String text;
    for (const auto& row : processor.descriptor.params)
    {
        const auto option = "  --" + optionName (row) + " VALUE";
        text << option.paddedRight (' ', 24) << rangeText (row) << " (default " << defaultText (row) << ")";
        if (optionName (row) != row.id)
            text << "; also --" << row.id;
        text << "\n";
    }
    return text;
}

Outcome render (ShellProcessor& processor, const Options& options,
                const std::function<bool (double)>& progress)
{
    Outcome outcome;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto target = cwd.getChildFile (options.output);

    std::unique_ptr<AudioFileReader> reader;
    if (! options.impulse)
    {
        const auto source = cwd.getChildFile (options.inputs[0]);
        if (sameFile (source, target))
            return failure (usageError, target.getFullPathName() + ": is the input itself; give the render another name");
        reader = openInput (source, outcome);
        if (reader == nullptr)
            return outcome;
        const auto& info = reader->info();
        if (info.frames < info.claimedFrames)
            outcome.warning = source.getFullPathName() + ": input ends after " + juce::String (info.frames)
                            + " of " + juce::String (info.claimedFrames) + " frames; rendering what is there";
        else if (info.lengthRecovered)
            outcome.warning = source.getFullPathName() + ": its header gives no length (a recording that was not"
                              " finished?); rendering the " + juce::String (info.frames) + " frames it holds";
    }
    const InputInfo* info = reader != nullptr ? &reader->info() : nullptr;

    const double rate = info != nullptr ? info->rate : options.rate.value_or (48000.0);
    const int inChannels = info != nullptr ? info->channels : 1;
    const int block = options.block;
    if (! (rate >= 8000.0 && rate <= 768000.0))
        return failure (usageError, "--rate wants 8000 to 768000 Hz");

    // A mono source plays into both sides of the stereo output, as on a mono track.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        return failure (fileError, "the processor does not take a " + juce::String (inChannels == 1 ? "mono" : "stereo") + " input");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    const int latency = std::max (0, processor.getLatencySamples());
    double tail = processor.getTailLengthSeconds();
    tail = std::isfinite (tail) ? juce::jlimit (0.0, longestRenderSeconds, tail) : longestRenderSeconds;
    const auto tailFrames = (juce::int64) std::ceil (tail * rate);

    // Counted from what the file holds, which its size bounds, so nothing here can overflow.
    const juce::int64 sourceFrames = info != nullptr ? info->frames : 1;
    juce::int64 frames = 0;
    if (options.impulse)
        frames = options.length ? std::max ((juce::int64) 1, (juce::int64) std::llround (*options.length * rate))
                                : 1 + tailFrames;
    else
        frames = sourceFrames + (options.tail ? tailFrames : 0);

    // The output file: written beside its final place, renamed over it only on success.
    if (target.isDirectory())
        return failure (fileError, target.getFullPathName() + ": is a folder");
    if (! target.getParentDirectory().isDirectory())
        return failure (fileError, target.getFullPathName() + ": its folder does not exist");

    const auto format = outputFormat (options, info, rate);
    if (! holds (format.container, format.samples))
        return failure (usageError, "--bits: a FLAC file holds 16 or 24-bit integer samples; name the output .wav or .aiff for "
                                    + juce::String (format.samples == SampleFormat::float32 ? "float" : "32-bit") + " samples");
    const auto expected = expectedFileBytes (format, frames);
    if (format.container == Container::aiff && expected > largestAiffData)
        return failure (fileError, target.getFullPathName() + ": " + megabytes (expected)
                                       + " is more than an AIFF file can hold (4 GB); name it .wav instead");
    const auto free = target.getParentDirectory().getBytesFreeOnVolume();
    if (free < expected)
        return failure (fileError, target.getFullPathName() + ": the render needs " + megabytes (expected)
                                       + " but only " + megabytes (free) + " are free there");

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    AudioFileWriter writer (temporary.getFile(), format, frames);
    if (! writer.openedOk())
        return failure (fileError, target.getFullPathName() + ": cannot be written (" + writer.error() + ")");

    juce::AudioBuffer<float> source (inChannels, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto upkeepFrames = (juce::int64) std::ceil (upkeepSeconds * rate);
    juce::int64 sinceUpkeep = 0;
    juce::int64 read = 0;

    // Run latency frames more than we keep: the first ones are the processor's delay.
    const juce::int64 toRun = frames + latency;
    for (juce::int64 done = 0; done < toRun;)
    {
        const int n = (int) std::min ((juce::int64) block, toRun - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();

        if (reader != nullptr && read < sourceFrames)
        {
            const int wanted = (int) std::min ((juce::int64) n, sourceFrames - read);
            const int got = reader->read (source.getArrayOfWritePointers(), wanted);
            for (int ch = 0; ch < inChannels; ++ch)
                buffer.copyFrom (ch, 0, source, ch, 0, got);
            // A file that shrinks while it is read ends where its audio stops.
            read = got < wanted ? sourceFrames : read + got;
        }
        else if (reader == nullptr && done == 0)
        {
            buffer.setSample (0, 0, 1.0f);
        }

        processor.processBlock (buffer, midi);
        midi.clear();

        const juce::int64 skip = juce::jlimit ((juce::int64) 0, (juce::int64) n, latency - done);
        if (n > skip && ! writer.write (buffer.getArrayOfReadPointers(), (int) skip, n - (int) skip))
            return failure (fileError, target.getFullPathName() + ": writing failed (is the disk full?)");

        done += n;
        sinceUpkeep += n;
        if (sinceUpkeep >= upkeepFrames)
        {
            processor.timerCallback();
            sinceUpkeep = 0;
        }
        if (progress && ! progress ((double) done / (double) toRun))
            return failure (stopped, "stopped; " + target.getFullPathName() + " was left as it was");
    }

    processor.releaseResources();
    if (! writer.finish())
        return failure (fileError, target.getFullPathName() + ": writing failed (" + writer.error() + "; is the disk full?)");
    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (fileError, target.getFullPathName() + ": cannot be replaced");

    outcome.frames = frames;
    outcome.rate = rate;
    return outcome;
}

} // namespace lw::render
