#pragma once

// The built VST3 module loaded from its bundle on disk through the framework's VST3 hosting, as
// a host loads it, never the processor linked in.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace lw::test
{

// What the framework's scan says of the bundle's plug-in; empty when it finds none.
inline juce::PluginDescription describeModule (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types[0];
}

// An instance of the bundle's plug-in; a test failure, and nothing, when it cannot be made.
inline std::unique_ptr<juce::AudioPluginInstance> loadModule (const juce::File& bundle, double rate, int block)
{
    const auto description = describeModule (bundle);
    if (description.fileOrIdentifier.isEmpty())
    {
        ADD_FAILURE() << "no VST3 module at " << bundle.getFullPathName();
        return nullptr;
    }
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

} // namespace lw::test
