#include "OfflineRender.h"

#include <LwShellProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace lw::render
{

namespace
{
constexpr double upkeepSeconds = 0.05; // the processor's timer period
constexpr double longestTailSeconds = 3600.0;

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

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, Outcome& error)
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
    auto stream = file.createInputStream();
    if (stream == nullptr || ! file.hasReadAccess())
    {
        error = failure (fileError, name + ": cannot be read");
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = failure (fileError, name + ": not an audio file this tool reads (WAV or AIFF)");
        return nullptr;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = failure (fileError, name + ": has " + juce::String ((int) reader->numChannels)
                                        + " channels; only mono and stereo files can be rendered");
        return nullptr;
    }
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
    {
        error = failure (fileError, name + ": its sample rate of " + juce::String (reader->sampleRate)
                                        + " Hz is outside 8000 to 768000 Hz");
        return nullptr;
    }
    return reader;
}

int outputBits (const Options& options, const juce::AudioFormatReader* reader)
{
    if (options.bits)
        return *options.bits;
    if (reader == nullptr)
        return 24;
    if (reader->usesFloatingPointData || reader->bitsPerSample >= 32)
        return 32;
    return reader->bitsPerSample > 16 ? 24 : 16;
}
} // namespace

Outcome applyValues (ShellProcessor& processor, const Options& options)
{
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
                const std::function<void (double)>& progress)
{
    Outcome outcome;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (! options.impulse)
    {
        reader = openInput (cwd.getChildFile (options.input), outcome);
        if (reader == nullptr)
            return outcome;
    }

    const double rate = reader != nullptr ? reader->sampleRate : options.rate.value_or (48000.0);
    const int inChannels = reader != nullptr ? (int) reader->numChannels : 1;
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
    tail = std::isfinite (tail) ? juce::jlimit (0.0, longestTailSeconds, tail) : 0.0;
    const auto tailFrames = (juce::int64) std::ceil (tail * rate);

    const juce::int64 sourceFrames = reader != nullptr ? reader->lengthInSamples : 1;
    juce::int64 frames = 0;
    if (options.impulse)
        frames = options.length ? std::max ((juce::int64) 1, (juce::int64) std::llround (*options.length * rate))
                                : 1 + tailFrames;
    else
        frames = sourceFrames + (options.tail ? tailFrames : 0);

    // The output file: written beside its final place, renamed over it only on success.
    const auto target = cwd.getChildFile (options.output);
    if (target.isDirectory())
        return failure (fileError, target.getFullPathName() + ": is a folder");
    if (! target.getParentDirectory().isDirectory())
        return failure (fileError, target.getFullPathName() + ": its folder does not exist");
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        return failure (fileError, target.getFullPathName() + ": cannot be written (" + stream->getStatus().getErrorMessage() + ")");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, outputBits (options, reader.get()), {}, 0));
    if (writer == nullptr)
        return failure (fileError, target.getFullPathName() + ": cannot be written as WAV");
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> source (inChannels, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto upkeepFrames = (juce::int64) std::ceil (upkeepSeconds * rate);
    juce::int64 sinceUpkeep = 0;

    // Run latency frames more than we keep: the first ones are the processor's delay.
    const juce::int64 toRun = frames + latency;
    for (juce::int64 done = 0; done < toRun;)
    {
        const int n = (int) std::min ((juce::int64) block, toRun - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();

        if (reader != nullptr)
        {
            const juce::int64 available = juce::jlimit ((juce::int64) 0, (juce::int64) n, sourceFrames - done);
            if (available > 0)
            {
                reader->read (source.getArrayOfWritePointers(), inChannels, done, (int) available);
                for (int ch = 0; ch < inChannels; ++ch)
                    buffer.copyFrom (ch, 0, source, ch, 0, (int) available);
            }
        }
        else if (done == 0)
        {
            buffer.setSample (0, 0, 1.0f);
        }

        processor.processBlock (buffer, midi);
        midi.clear();

        const juce::int64 skip = juce::jlimit ((juce::int64) 0, (juce::int64) n, latency - done);
        if (n > skip && ! writer->writeFromAudioSampleBuffer (buffer, (int) skip, n - (int) skip))
            return failure (fileError, target.getFullPathName() + ": writing failed (is the disk full?)");

        done += n;
        sinceUpkeep += n;
        if (sinceUpkeep >= upkeepFrames)
        {
            processor.timerCallback();
            sinceUpkeep = 0;
        }
        if (progress)
            progress ((double) done / (double) toRun);
    }

    processor.releaseResources();
    writer.reset(); // completes the header and closes the file
    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (fileError, target.getFullPathName() + ": cannot be replaced");

    outcome.frames = frames;
    outcome.rate = rate;
    return outcome;
}

} // namespace lw::render
