#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace lw::render
{

namespace
{
const juce::StringArray flagOptions { "help", "version", "impulse", "no-tail", "recursive", "overwrite" };
const juce::StringArray valueOptions { "rate", "length", "block", "bits", "out-dir", "jobs", "edition", "preset" };

/** Edits from one name to the other, a swap of two neighbours counting as one. */
int editDistance (const juce::String& a, const juce::String& b)
{
    const int n = a.length(), m = b.length();
    std::vector<std::vector<int>> d ((size_t) n + 1, std::vector<int> ((size_t) m + 1));
    for (int i = 0; i <= n; ++i)
        d[(size_t) i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][(size_t) j] = j;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j)
        {
            auto& here = d[(size_t) i][(size_t) j];
            here = std::min ({ d[(size_t) i - 1][(size_t) j] + 1, d[(size_t) i][(size_t) j - 1] + 1,
                               d[(size_t) i - 1][(size_t) j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1) });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                here = std::min (here, d[(size_t) i - 2][(size_t) j - 2] + 1);
        }
    return d[(size_t) n][(size_t) m];
}

/** The known option nearest to a misspelt one, when one is near enough to be meant. */
juce::String nearest (const juce::String& name, const juce::StringArray& known)
{
    juce::String best;
    int bestDistance = std::max (1, std::min (3, name.length() / 3));
    for (const auto& k : known)
        if (const int d = editDistance (name.toLowerCase(), k.toLowerCase()); d <= bestDistance)
        {
            if (d < bestDistance || best.isEmpty())
                best = k;
            bestDistance = d;
        }
    return best;
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);
    if (end == begin || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<juce::String> editionOf (const juce::StringArray& args, juce::String& error)
{
    juce::String edition = "kest";
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--")
            break;
        if (arg == "--edition" && i + 1 < args.size())
            edition = args[++i];
        else if (arg.startsWith ("--edition="))
            edition = arg.fromFirstOccurrenceOf ("=", false, false);
        else
            continue;
        edition = edition.trim().toLowerCase();
        if (! editionNames().contains (edition))
        {
            error = "--edition wants " + editionNames().joinIntoString (" or ") + ", not \"" + edition + "\"";
            return std::nullopt;
        }
    }
    return edition;
}

juce::StringArray editionNames() { return { "kest", "murr" }; }

bool isAudioFileName (const juce::String& name)
{
    for (const char* suffix : { ".wav", ".aif", ".aiff", ".flac" })
        if (name.endsWithIgnoreCase (suffix))
            return true;
    return false;
}

bool isReadableAudioName (const juce::String& name)
{
    for (const char* suffix : { ".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".opus", ".caf",
                                ".w64", ".rf64", ".bwf", ".au", ".snd", ".wv", ".voc", ".mp3" })
        if (name.endsWithIgnoreCase (suffix))
            return true;
    return false;
}

std::optional<Options> parseOptions (const juce::StringArray& args, const juce::StringArray& parameters,
                                     juce::String& error)
{
    Options options;
    juce::StringArray files;
    auto fail = [&error] (const juce::String& message) -> std::optional<Options>
    {
        error = message;
        return std::nullopt;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            return options;
        }
        if (arg == "--version")
        {
            options.version = true;
            return options;
        }
        if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                files.add (args[i]);
            break;
        }
        if (! arg.startsWith ("-") || arg == "-")
        {
            files.add (arg);
            continue;
        }

        // "--name value" or "--name=value"
        juce::String name = arg.trimCharactersAtStart ("-"), value;
        const bool joined = name.contains ("=");
        if (joined)
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        const bool isFlag = flagOptions.contains (name);
        const bool isValue = valueOptions.contains (name) || parameters.contains (name, true);
        if (! arg.startsWith ("--") || ! (isFlag || isValue))
        {
            juce::StringArray known (flagOptions);
            known.addArray (valueOptions);
            known.addArray (parameters);
            const auto meant = nearest (name, known);
            return fail ("unknown option " + arg.upToFirstOccurrenceOf ("=", false, false)
                         + (meant.isNotEmpty() ? "; did you mean --" + meant + "?" : juce::String()));
        }
        if (isFlag)
        {
            if (joined)
                return fail ("--" + name + " takes no value");
            if (name == "impulse")
                options.impulse = true;
            else if (name == "no-tail")
                options.tail = false;
            else if (name == "recursive")
                options.recursive = true;
            else if (name == "overwrite")
                options.overwrite = true;
            continue;
        }
        if (! joined)
        {
            if (i + 1 >= args.size())
                return fail ("--" + name + " needs a value");
            value = args[++i];
        }

        const auto number = parseNumber (value);
        if (name == "rate")
        {
            if (! number || ! (*number >= 8000.0 && *number <= 768000.0))
                return fail ("--rate wants 8000 to 768000 Hz, not \"" + value + "\"");
            options.rate = *number;
        }
        else if (name == "length")
        {
            if (! number || ! (*number > 0.0 && *number <= longestRenderSeconds))
                return fail ("--length wants more than 0 and at most " + juce::String ((int) longestRenderSeconds)
                             + " seconds (one hour), not \"" + value + "\"");
            options.length = *number;
        }
        else if (name == "block")
        {
            if (! number || *number != std::floor (*number) || *number < 1 || *number > 8192)
                return fail ("--block wants a whole number from 1 to 8192, not \"" + value + "\"");
            options.block = (int) *number;
        }
        else if (name == "jobs")
        {
            if (! number || *number != std::floor (*number) || *number < 1 || *number > 1024)
                return fail ("--jobs wants a whole number from 1 to 1024, not \"" + value + "\"");
            options.jobs = (int) *number;
        }
        else if (name == "bits")
        {
            const auto t = value.trim().toLowerCase();
            if (t == "16")
                options.bits = SampleFormat::int16;
            else if (t == "24")
                options.bits = SampleFormat::int24;
            else if (t == "32")
                options.bits = SampleFormat::int32;
            else if (t == "float" || t == "32f")
                options.bits = SampleFormat::float32;
            else
                return fail ("--bits wants 16, 24, 32 or float, not \"" + value + "\"");
        }
        else if (name == "edition")
        {
            // Which edition renders was settled before the parameters were known (editionOf).
            options.edition = value.trim().toLowerCase();
        }
        else if (name == "preset")
        {
            if (value.trim().isEmpty())
                return fail ("--preset wants a preset's name");
            options.preset = value.trim();
        }
        else if (name == "out-dir")
        {
            if (value.isEmpty())
                return fail ("--out-dir wants a folder");
            options.outDir = value;
        }
        else
        {
            options.values.emplace_back (name, value);
        }
    }

    if (options.batch())
    {
        if (options.impulse)
            return fail ("--impulse writes one file; it does not go with --out-dir");
        if (files.isEmpty())
            return fail ("--out-dir wants one or more input files or folders");
        if (options.rate || options.length)
            return fail ("--rate and --length go with --impulse; a file keeps its own rate and length");
        options.inputs = files;
        return options;
    }
    if (options.recursive || options.overwrite || options.jobs != 0)
        return fail ("--recursive, --overwrite and --jobs go with --out-dir");

    const int wanted = options.impulse ? 1 : 2;
    if (files.size() != wanted)
        return fail (options.impulse ? "--impulse wants exactly one file: the output"
                                     : (files.size() > 2 ? "wants an input file and an output file; for many inputs, give --out-dir"
                                                         : "wants an input file and an output file"));
    if (! options.impulse && (options.rate || options.length))
        return fail ("--rate and --length go with --impulse; a file keeps its own rate and length");
    if (! options.impulse)
        options.inputs.add (files[0]);
    options.output = files[wanted - 1];
    if (! isAudioFileName (options.output))
        return fail ("the output's name must end in .wav, .aif, .aiff or .flac, which picks its format: " + options.output);
    return options;
}

} // namespace lw::render
