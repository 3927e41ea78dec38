#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace lw::render
{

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

std::optional<Options> parseOptions (const juce::StringArray& args, juce::String& error)
{
    Options options;
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            return options;
        }
        if (arg == "--impulse")
        {
            options.impulse = true;
            continue;
        }
        if (arg == "--no-tail")
        {
            options.tail = false;
            continue;
        }
        if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                files.add (args[i]);
            break;
        }
        if (! arg.startsWith ("--") || arg.length() < 3)
        {
            if (arg.startsWith ("-") && arg.length() > 1)
            {
                error = "unknown option " + arg;
                return std::nullopt;
            }
            files.add (arg);
            continue;
        }

        // "--name value" or "--name=value"
        juce::String name = arg.substring (2), value;
        if (name.contains ("="))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }
        else if (i + 1 < args.size())
        {
            value = args[++i];
        }
        else
        {
            error = "--" + name + " needs a value";
            return std::nullopt;
        }

        const auto number = parseNumber (value);
        if (name == "rate" || name == "length")
        {
            if (! number || *number <= 0.0)
            {
                error = "--" + name + " wants a positive number, not \"" + value + "\"";
                return std::nullopt;
            }
            (name == "rate" ? options.rate : options.length) = *number;
        }
        else if (name == "block")
        {
            if (! number || *number != std::floor (*number) || *number < 1 || *number > 8192)
            {
                error = "--block wants a whole number from 1 to 8192, not \"" + value + "\"";
                return std::nullopt;
            }
            options.block = (int) *number;
        }
        else if (name == "bits")
        {
            if (! number || (*number != 16 && *number != 24 && *number != 32))
            {
                error = "--bits wants 16, 24 or 32, not \"" + value + "\"";
                return std::nullopt;
            }
            options.bits = (int) *number;
        }
        else
        {
            options.values.emplace_back (name, value);
        }
    }

    const int wanted = options.impulse ? 1 : 2;
    if (files.size() != wanted)
    {
        error = options.impulse ? "--impulse wants exactly one file: the output"
                                : "wants an input file and an output file";
        return std::nullopt;
    }
    if (! options.impulse && (options.rate || options.length))
    {
        error = "--rate and --length go with --impulse; a file keeps its own rate and length";
        return std::nullopt;
    }
    options.input = options.impulse ? juce::String() : files[0];
    options.output = files[wanted - 1];
    return options;
}

} // namespace lw::render
