#pragma once

// The command line of fenwild-render, taken apart without knowing the edition: the tool's own
// options are fixed, every other "--name value" pair names one of the processor's parameters,
// whose names the caller hands in.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace lw::render
{

enum ExitCode : int { ok = 0, fileError = 1, usageError = 2 };

/** The longest render the tool makes: an --length, and the tail it adds after the input. */
constexpr double longestRenderSeconds = 3600.0;

enum class SampleFormat { int16, int24, int32, float32 };

struct Options
{
    bool help = false;
    bool version = false;
    bool impulse = false;
    bool tail = true;
    juce::StringArray inputs;      // one for a single render; any number with --out-dir
    juce::String output;           // single render or impulse
    juce::String outDir;           // batch: where the renders go
    bool recursive = false;        // batch: folders among the inputs are walked
    bool overwrite = false;        // batch: replace renders already there
    int jobs = 0;                  // batch: renders at once; 0 is one per core
    std::optional<double> rate;    // impulse only: the input's own rate otherwise
    std::optional<double> length;  // impulse only, seconds
    int block = 256;
    std::optional<SampleFormat> bits;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter name, text as given
    juce::String edition = "kest"; // which plug-in renders: "kest" (the small edition) or "murr"
    juce::String preset;           // a preset of the edition, applied before the values

    bool batch() const { return outDir.isNotEmpty(); }
};

/** Parses argv; `parameters` are the option names the processor's parameters answer to. On
    failure returns nothing and sets `error` to a message for the user. */
std::optional<Options> parseOptions (const juce::StringArray& args, const juce::StringArray& parameters,
                                     juce::String& error);

/** The editions the tool renders, by the names --edition takes. */
juce::StringArray editionNames();

/** The edition the command line asks for ("kest" without --edition), read before anything else
    since it decides which parameters the other options may name. Nothing, and `error` set, for
    a name that is no edition's. */
std::optional<juce::String> editionOf (const juce::StringArray& args, juce::String& error);

/** Reads a decimal number with nothing after it; nothing for anything else. */
std::optional<double> parseNumber (const juce::String& text);

/** True for the names the tool writes: .wav, .aif, .aiff and .flac, in any case. */
bool isAudioFileName (const juce::String& name);

/** True for the names of the audio files it reads (WAV, AIFF, FLAC, Ogg, Opus, CAF, W64, ...),
    which a folder's walk takes as inputs. */
bool isReadableAudioName (const juce::String& name);

} // namespace lw::render
